/*
 * Plays the sending end of a one-reading, one-answer exchange over loopback TCP. The constructor
 * and reconnect share connectTo, which publishes a socket only once it is connected and
 * configured; send then writes a reading, blocks for the answer and times it, and late collects
 * text that arrives afterwards. Silence or a closed connection surfaces as Lost, after which
 * reconnect gives a fresh socket. The mutex covers replacing the socket and drop, the call meant
 * for another thread.
 */
#include "Controller.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

Controller::Controller(quint16 port, int waitMs, int answerWaitMs)
    : m_port(port), m_answerWaitMs(answerWaitMs)
{
    connectTo(waitMs);
}

void Controller::connectTo(int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    const sockaddr_in address = loopback(m_port);
    int s = -1;
    for (;;) {
        // Each try takes a new socket, since one whose connect failed cannot be portably reused.
        // The deadline is checked after a failure, so even a waitMs of 0 gets one try.
        s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            fail("socket");
        if (::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        ::close(s);
        if (std::chrono::steady_clock::now() > deadline)
            fail("the station does not listen on port " + std::to_string(m_port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Readings are small; without this, Nagle's algorithm could hold one back and add to the
    // measured time.
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // 1500 ms becomes 1 s and 500000 us. Zero would mean no limit at all.
    const timeval limit{m_answerWaitMs / 1000, (m_answerWaitMs % 1000) * 1000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::scoped_lock lock(m_lock);
    m_socket = s;
}

void Controller::reconnect(int waitMs)
{
    {
        std::scoped_lock lock(m_lock);
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }
    connectTo(waitMs);
}

void Controller::drop()
{
    // shutdown, unlike close, keeps the descriptor's number taken while a blocked recv wakes with
    // 0, which send turns into Lost; the lock keeps reconnect from closing it in between.
    std::scoped_lock lock(m_lock);
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

QByteArray Controller::reading(const char *productCode, qlonglong preLabel, int pieces, int grams)
{
    // Pre-label 1234, 5 pieces and 20150 grams give the code followed by 0000001234R1005%20150g.
    // Padding does not shorten a longer number.
    return QByteArray(productCode) + QByteArray::number(preLabel).rightJustified(10, '0') + "R10" +
           QByteArray::number(pieces).rightJustified(2, '0') + "%" + QByteArray::number(grams) +
           "g";
}

Controller::~Controller()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

const QByteArray &Controller::recorded()
{
    static const QByteArray ok("200: Transa\xe7\xe3o OK"); // Windows-1252
    return ok;
}

QByteArray Controller::late()
{
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        text.append(buffer, n);
    return text;
}

Controller::Answer Controller::send(const QByteArray &reading)
{
    const auto start = std::chrono::steady_clock::now();
    for (qsizetype sent = 0; sent < reading.size();) {
        const ssize_t n = ::send(m_socket, reading.constData() + sent,
                                 size_t(reading.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN))
            throw Lost("the station closed the controller's connection");
        if (n < 0 && errno != EINTR)
            fail("sending a reading");
        sent += n > 0 ? n : 0;
    }
    // The answer has no frame: it is what the station wrote at once. A part of the answer of
    // a recorded box waits for the rest; whatever else follows at once is taken with it.
    Answer answer;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (n == 0)
            throw Lost("the station closed the controller's connection");
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNRESET)
                throw Lost("no answer from the station");
            fail("waiting for an answer");
        }
        answer.text.append(buffer, n);
        // Only a proper prefix of the recorded answer waits for more: "200: T" loops, while a
        // "400" text or the complete answer leaves at once.
        if (!(recorded().startsWith(answer.text) && answer.text != recorded()))
            break;
    }
    answer.ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    // The time is already taken, so draining what is queued does not lengthen it.
    for (ssize_t n; (n = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        answer.text.append(buffer, n);
    return answer;
}

quint16 Controller::freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose; getsockname reads back its choice.
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        fail("no free port");
    ::close(probe);
    return ntohs(address.sin_port);
}
