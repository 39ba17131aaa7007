#pragma once

// One TCP connection to a server and the secure channel on it (SecurityPolicy None):
// Hello/Acknowledge, the channel's opening and renewal, and one request at a time with its
// answer. Every wait has the deadline of the exchange; a failure of any kind throws and
// leaves the channel broken: only closing it is left.

#include "UaServices.h"
#include "UaTransport.h"

#include <chrono>
#include <functional>

namespace ua {

struct ChannelSettings
{
    int timeoutMs = 5000;
    // the clock of the requests' time stamps (the current time unless a test fixes it)
    std::function<int64_t()> clock = dateTimeNow;
    // the port to connect to when not the URL's: the URL still names the endpoint to the
    // server, as behind a forwarded port (and for a test replaying a recorded session)
    quint16 connectPort = 0;
    // the clock of the security token's age (a test moves it on to see a renewal)
    std::function<std::chrono::steady_clock::time_point()> tokenClock =
        std::chrono::steady_clock::now;
    // every chunk as it goes out (fromServer false) or comes in
    std::function<void(bool fromServer, QByteArrayView chunk)> trace;
};

// A failure of the connection itself: refused, closed, timed out.
class ConnectionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SecureChannel
{
public:
    explicit SecureChannel(ChannelSettings settings);
    ~SecureChannel();
    SecureChannel(const SecureChannel &) = delete;
    SecureChannel &operator=(const SecureChannel &) = delete;

    // Connects to "opc.tcp://host:port[/path]" and opens the channel.
    void open(const QByteArray &endpointUrl);
    // Sends a request built by encode (given the request's header, whose handle is the
    // request id) and hands the answer's body to decode, with the request's handle. A
    // failure of either leaves the channel broken.
    void call(const std::function<QByteArray(const RequestHeader &)> &encode,
              const std::function<void(Reader &answer, uint32_t requestHandle)> &decode,
              const NodeId &authenticationToken = {});
    // Says goodbye when the channel is still good and closes the socket; never throws.
    void close() noexcept;

    bool isOpen() const { return m_socket >= 0 && !m_broken; }
    const ChannelSettings &settings() const { return m_settings; }

private:
    using Clock = std::chrono::steady_clock;

    void connectSocket(const QByteArray &host, quint16 port, Clock::time_point deadline);
    void sendAll(QByteArrayView bytes, Clock::time_point deadline);
    QByteArray receiveChunk(uint32_t maximumSize, Clock::time_point deadline);
    void receiveExactly(char *into, qsizetype count, Clock::time_point deadline);
    void openToken(SecurityTokenRequest type, Clock::time_point deadline);
    QByteArray exchange(const char type[3], uint32_t requestId, const QByteArray &body,
                        Clock::time_point deadline);
    RequestHeader header(const NodeId &authenticationToken);
    Clock::time_point deadline() const;

    ChannelSettings m_settings;
    int m_socket = -1;
    bool m_broken = false;
    TransportLimits m_ours;
    TransportLimits m_server;
    ChannelState m_channel;
    MessageAssembler m_assembler;
    uint32_t m_sequenceNumber = 0;
    uint32_t m_requestId = 0;
    Clock::time_point m_tokenRenewAt;
};

} // namespace ua
