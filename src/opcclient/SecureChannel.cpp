/*
 * Drives OPC UA exchanges over one non-blocking TCP socket. open() connects, trades Hello for
 * Acknowledge and obtains the first security token; call() renews that token when it is due, sends
 * one request and hands the answer to the caller's decoder. Each of the two takes a single
 * deadline at its start and passes it down to the socket loops, so many small waits cannot add up
 * to more than one time-out. An exception inside an exchange sets m_broken, which makes later
 * calls fail at once and lets close() skip its farewell message.
 */
#include "SecureChannel.h"

#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ua {

namespace {

constexpr uint32_t requestedLifetimeMs = 3600000;

// A deadline already passed must give 0, because poll() takes a negative time-out as waiting
// without end. The upper bound keeps the count well within an int.
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return int(std::clamp<int64_t>(left.count(), 0, 600000));
}

// Waits for the socket to be ready for events; false when the deadline passed.
bool waitFor(int socket, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd p{socket, events, 0};
        // The time left is worked out again on each round, so a signal that interrupts poll() does
        // not restart the wait. A positive result can also mean an error or hang-up on the socket;
        // the callers find that out from their next socket call.
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            throw ConnectionError(std::strerror(errno));
    }
}

} // namespace

// m_ours is declared ahead of m_assembler in the class, so it is already built when it is passed
// here. Keep that order.
SecureChannel::SecureChannel(ChannelSettings settings)
    : m_settings(std::move(settings)), m_assembler(m_ours)
{
}

SecureChannel::~SecureChannel()
{
    close();
}

// Counted from the moment of the call: take it once per exchange and pass it on, since asking
// again would grant more time.
SecureChannel::Clock::time_point SecureChannel::deadline() const
{
    return Clock::now() + std::chrono::milliseconds(m_settings.timeoutMs);
}

void SecureChannel::open(const QByteArray &endpointUrl)
{
    const QUrl url(QString::fromUtf8(endpointUrl), QUrl::StrictMode);
    // Checked ahead of the try block: a bad URL throws before there is a socket, and does not mark
    // the channel broken.
    if (!url.isValid() || url.scheme() != u"opc.tcp" || url.host().isEmpty())
        throw ConnectionError("not an opc.tcp endpoint URL");
    const auto until = deadline();
    try {
        const quint16 port =
            m_settings.connectPort ? m_settings.connectPort : quint16(url.port(4840));
        connectSocket(url.host().toUtf8(), port, until);
        const QByteArray hello = encodeHello(m_ours, endpointUrl);
        // Traced here because the Hello does not pass through exchange(), which traces its own
        // chunks.
        if (m_settings.trace)
            m_settings.trace(false, hello);
        sendAll(hello, until);
        // The Acknowledge has to be in before openToken(), whose chunks are encoded with the
        // limits held in m_server.
        m_server = decodeAcknowledge(receiveChunk(m_ours.receiveBufferSize, until));
        openToken(SecurityTokenRequest::Issue, until);
    } catch (...) {
        m_broken = true;
        throw;
    }
}

// Tries the host's addresses in the order getaddrinfo() gives them and keeps the first that
// connects. They share one deadline, so a slow address uses up the time of those after it.
void SecureChannel::connectSocket(const QByteArray &host, quint16 port, Clock::time_point until)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        throw ConnectionError("unknown host");
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    for (addrinfo *a = found; a; a = a->ai_next) {
        const int s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            continue;
        // A non-blocking connect usually reports EINPROGRESS; the socket turns writable once the
        // attempt has ended.
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && waitFor(s, POLLOUT, until))) {
            int error = 0;
            socklen_t length = sizeof error;
            // Writable means only that the attempt is over, not that it succeeded: a refused
            // connection shows up in SO_ERROR.
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                m_socket = s;
                return;
            }
        }
        ::close(s);
    }
    throw ConnectionError("no connection to the server");
}

void SecureChannel::sendAll(QByteArrayView bytes, Clock::time_point until)
{
    while (!bytes.isEmpty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the process by default.
        const ssize_t sent = ::send(m_socket, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            // The kernel may take only part of the bytes; the loop goes on with the rest.
            bytes = bytes.sliced(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitFor(m_socket, POLLOUT, until))
                throw ConnectionError("time-out sending to the server");
        } else {
            throw ConnectionError("the connection was closed");
        }
    }
}

void SecureChannel::receiveExactly(char *into, qsizetype count, Clock::time_point until)
{
    while (count > 0) {
        // Reads first and polls only when nothing is there, so bytes already buffered cost no
        // wait. A result of 0 is the peer's orderly close and ends in the last branch.
        const ssize_t got = ::recv(m_socket, into, size_t(count), 0);
        if (got > 0) {
            into += got;
            count -= got;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitFor(m_socket, POLLIN, until))
                throw ConnectionError("time-out waiting for the server");
        } else {
            throw ConnectionError("the server closed the connection");
        }
    }
}

QByteArray SecureChannel::receiveChunk(uint32_t maximumSize, Clock::time_point until)
{
    // The size of a chunk stands in its header, so the fixed-length header is read alone first.
    // header.size counts the header too, hence the subtraction for the second read.
    QByteArray chunk(chunkHeaderSize, Qt::Uninitialized);
    receiveExactly(chunk.data(), chunkHeaderSize, until);
    const ChunkHeader header = decodeChunkHeader(chunk, maximumSize);
    chunk.resize(header.size);
    receiveExactly(chunk.data() + chunkHeaderSize, header.size - chunkHeaderSize, until);
    if (m_settings.trace)
        m_settings.trace(true, chunk);
    return chunk;
}

RequestHeader SecureChannel::header(const NodeId &authenticationToken)
{
    RequestHeader h;
    h.authenticationToken = authenticationToken;
    h.timestamp = m_settings.clock();
    // Incremented before use, so the first request gets 1. The same number later serves as the
    // request id that exchange() gives the assembler to match the answer.
    h.requestHandle = ++m_requestId;
    h.timeoutHint = uint32_t(m_settings.timeoutMs);
    return h;
}

QByteArray SecureChannel::exchange(const char type[3], uint32_t requestId, const QByteArray &body,
                                   Clock::time_point until)
{
    // A long body may become several chunks; all of them are sent before the first read.
    for (const QByteArray &chunk :
         encodeChunks(type, m_channel, m_sequenceNumber, requestId, body, m_server)) {
        if (m_settings.trace)
            m_settings.trace(false, chunk);
        sendAll(chunk, until);
    }
    // An answer may also span chunks: the assembler yields nothing until the message is complete.
    // Further chunks do not extend the deadline.
    for (;;) {
        if (auto answer = m_assembler.add(receiveChunk(m_ours.receiveBufferSize, until), requestId))
            return *answer;
    }
}

// Serves both the first opening and the renewals. m_channel changes only after the answer has been
// decoded and checked, so a failed renewal leaves the old ids in place.
void SecureChannel::openToken(SecurityTokenRequest type, Clock::time_point until)
{
    const RequestHeader h = header({});
    const QByteArray answer =
        exchange("OPN", h.requestHandle,
                 encodeOpenSecureChannelRequest(h, type, requestedLifetimeMs), until);
    Reader in(answer);
    const SecurityToken token = decodeOpenSecureChannelResponse(in, h.requestHandle);
    // A channelId of 0 means that none has been given yet, so the first opening passes; a renewal
    // must keep its channel.
    if (m_channel.channelId != 0 && token.channelId != m_channel.channelId)
        throw DecodeError("a renewal for another channel");
    // Saved before tokenId is overwritten below; setChannel() then passes the old and new ids to
    // the assembler together.
    m_channel.previousTokenId = m_channel.tokenId;
    m_channel.channelId = token.channelId;
    m_channel.tokenId = token.tokenId;
    m_assembler.setChannel(m_channel);
    // renewed at three quarters of its life, as servers expect
    const uint32_t lifetime =
        std::clamp<uint32_t>(token.revisedLifetimeMs, 1000, requestedLifetimeMs);
    // A granted 3600000 ms gives a renewal after 2700000 ms, 45 minutes; a granted 0 is raised to
    // 1000 and gives 750 ms. The clamp also keeps the multiplication by 3 inside 32 bits.
    m_tokenRenewAt = m_settings.tokenClock() + std::chrono::milliseconds(lifetime * 3 / 4);
}

void SecureChannel::call(const std::function<QByteArray(const RequestHeader &)> &encode,
                         const std::function<void(Reader &, uint32_t)> &decode,
                         const NodeId &authenticationToken)
{
    if (!isOpen())
        throw ConnectionError("the connection is closed");
    try {
        const auto until = deadline();
        // Renewal happens only here, at the start of a call, and shares the call's deadline. It
        // must come before header(), so that request ids go out in rising order.
        if (m_settings.tokenClock() >= m_tokenRenewAt)
            openToken(SecurityTokenRequest::Renew, until);
        const RequestHeader h = header(authenticationToken);
        const QByteArray answer = exchange("MSG", h.requestHandle, encode(h), until);
        Reader in(answer);
        decode(in, h.requestHandle);
    } catch (...) {
        // Also reached when decode throws, so a ServiceError for a plain refusal by the server
        // ends the channel as well.
        m_broken = true;
        throw;
    }
}

void SecureChannel::close() noexcept
{
    // Makes a second close harmless, such as the destructor's after an explicit one.
    if (m_socket < 0)
        return;
    // A broken channel may have stopped in the middle of a chunk, where another message would be
    // unreadable. No answer to the farewell is awaited.
    if (!m_broken) {
        try {
            const RequestHeader h = header({});
            for (const QByteArray &chunk :
                 encodeChunks("CLO", m_channel, m_sequenceNumber, h.requestHandle,
                              encodeCloseSecureChannelRequest(h), m_server)) {
                if (m_settings.trace)
                    m_settings.trace(false, chunk);
                sendAll(chunk, deadline());
            }
        } catch (...) {
            // the server may have gone already; the socket is closed all the same
        }
    }
    ::close(m_socket);
    m_socket = -1;
    m_broken = true;
}

} // namespace ua
