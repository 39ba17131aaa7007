/*
 * Plays the devices a station reads boxes from: a loopback TCP listener, a reader and scale on
 * pseudo-terminals, or a PLC simulator, all behind the Equipment interface. The caller presents a
 * box and repeats the call after a false; only the PLC class keeps the box itself until it is
 * acknowledged. takeAway() and bringBack() switch devices off and on at the same port or path. No
 * locks guard the state, so one thread must make all the calls on an object.
 */
#include "Equipment.h"

#include "PlcSimulator.h"
#include "PseudoTerminal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Holds one listener and at most one station link, both non-blocking. Nothing runs between calls,
// so a connecting station waits in the kernel's backlog until serve() accepts it.
class AplipackController final : public Equipment
{
public:
    explicit AplipackController(quint16 port) : m_port(port) { listen(); }
    ~AplipackController() override { closeAll(); }

    bool present(const SoakBox &box) override
    {
        serve();
        if (m_connection < 0)
            return false;
        const QByteArray line = message(box) + "\r\n";
        // MSG_NOSIGNAL turns a write to a closed link into an error instead of a SIGPIPE that
        // would end the process. A partial send fails too, as a cut line would run into the next
        // message.
        if (::send(m_connection, line.constData(), size_t(line.size()), MSG_NOSIGNAL) !=
            line.size()) {
            closeConnection(); // the box goes to the station's next connection
            return false;
        }
        return true;
    }

    void serve() override
    {
        if (m_listener < 0)
            return;
        // a station that connects again replaces its old link
        for (int s; (s = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >=
                    0;) {
            closeConnection();
            m_connection = s;
        }
        if (m_connection >= 0) {
            char discard[256];
            // The station's bytes are thrown away; the read is there to notice a close, which
            // shows as 0. EAGAIN only means nothing has arrived.
            const ssize_t n = ::recv(m_connection, discard, sizeof discard, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                closeConnection();
        }
    }

    void takeAway(bool) override { closeAll(); }
    void bringBack() override { listen(); }

private:
    // Positions 3-9 the alphanumeric id, 11-16 the product, 17-19 the pieces after a "0",
    // 21-25 the kilograms.
    static QByteArray message(const SoakBox &box)
    {
        // The positions hold up to 99 pieces and below 100 kg: 12 pieces of 9500 g end the message
        // with "012  9.50". A third digit of pieces would shift the weight, since justifying pads
        // but does not cut.
        char kg[16];
        std::snprintf(kg, sizeof kg, "%5.2f", box.grams / 1000.0);
        return "01" + box.alpha.leftJustified(7, ' ', true) + ' ' +
               box.reading.mid(3, 6) + '0' +
               QByteArray::number(box.pieces).rightJustified(2, '0') + ' ' + QByteArray(kg).left(5);
    }

    void listen()
    {
        if (m_listener >= 0)
            return;
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Lets bringBack() bind the port again while links closed by takeAway() linger in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(s, 8) != 0) {
            // The constructor calls this too, and if it throws no destructor runs, so the socket
            // is closed here.
            if (s >= 0)
                ::close(s);
            throw std::runtime_error("the Aplipack controller cannot listen on port " +
                                     std::to_string(m_port));
        }
        m_listener = s;
    }

    void closeConnection()
    {
        if (m_connection >= 0)
            ::close(m_connection);
        m_connection = -1;
    }

    void closeAll()
    {
        closeConnection();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

    quint16 m_port;
    int m_listener = -1;
    int m_connection = -1;
};

class ReaderAndScale final : public Equipment
{
public:
    ReaderAndScale(const QString &readerPath, const QString &scalePath)
        : m_reader(readerPath), m_scale(scalePath)
    {
        show(0);
    }

    bool present(const SoakBox &box) override
    {
        // Refused before the scale's weight changes. An absent scale does not stop the box: its
        // code still goes to the reader.
        if (m_readerAway)
            return false;
        // The box is on the scale a moment before its label passes the reader, as on a line:
        // the frames of the box before it are then old news.
        show(box.grams);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return m_reader.terminal().write(box.code() + '\r');
    }

    // Single faults alternate, starting with the reader; a whole fault flips the turn as well.
    void takeAway(bool whole) override
    {
        const bool reader = whole || m_nextReader;
        const bool scale = whole || !m_nextReader;
        m_nextReader = !m_nextReader;
        if (reader) {
            m_reader.unplug();
            m_readerAway = true;
        }
        if (scale) {
            m_scale.unplug();
            m_scaleAway = true;
        }
    }

    void bringBack() override
    {
        if (m_readerAway)
            m_reader.plugIn();
        if (m_scaleAway) {
            m_scale.plugIn();
            show(m_grams);
        }
        m_readerAway = m_scaleAway = false;
    }

private:
    // STX, six digits of grams (three of them decimals of a kilogram), ETX.
    void show(int grams)
    {
        m_grams = grams;
        if (m_scaleAway)
            return;
        // 12340 g goes out as 012340; 1000000 g or more would lengthen the frame.
        m_scale.terminal().transmiteContinuamente(
            '\x02' + QByteArray::number(grams).rightJustified(6, '0') + '\x03');
    }

    SerialDeviceName m_reader;
    SerialDeviceName m_scale;
    bool m_readerAway = false;
    bool m_scaleAway = false;
    bool m_nextReader = true; // which device the next fault unplugs
    int m_grams = 0;
};

// Remembers one box, so the caller must see taken() return true before presenting the next, or the
// earlier one is forgotten and not offered again after a restart.
class Plc final : public Equipment
{
public:
    Plc(quint16 port, const QString &line)
        : m_plc({}, line, PlcSimulator::Shape::Words, port)
    {
        if (!m_plc.started())
            throw std::runtime_error("the PLC simulator did not start: " +
                                     m_plc.errors().toStdString());
    }

    bool present(const SoakBox &box) override
    {
        if (m_away)
            return false;
        m_pending = box.reading;
        ++m_queued;
        m_plc.queueBox(QString::fromLatin1(box.reading));
        return true;
    }

    bool taken() override
    {
        // With two boxes queued, one taken time still leaves the newest pending.
        if (m_pending && m_plc.takenTimes().size() >= m_queued)
            m_pending.reset();
        return !m_pending;
    }

    void takeAway(bool) override
    {
        m_plc.kill();
        m_away = true;
    }

    // A PLC switched on again still has the box it held: it offers it again.
    void bringBack() override
    {
        if (!m_plc.restart())
            throw std::runtime_error("the PLC simulator did not start again");
        m_away = false;
        // Counting starts over with the restarted simulator. Only taken() clears m_pending, so a
        // box acknowledged before the fault but not yet noticed there is offered again.
        m_queued = 0;
        if (m_pending) {
            ++m_queued;
            m_plc.queueBox(QString::fromLatin1(*m_pending));
        }
    }

    bool refuseAcknowledgement() override
    {
        if (m_away)
            return false;
        m_plc.refuse(QStringLiteral("DTR"));
        return true;
    }

private:
    PlcSimulator m_plc;
    bool m_away = false;
    qsizetype m_queued = 0;               // boxes given to the PLC since it started
    std::optional<QByteArray> m_pending; // the box it holds until the station takes it
};

} // namespace

// Throws std::runtime_error when the port cannot be bound, so a returned controller is already
// listening.
std::unique_ptr<Equipment> aplipackController(quint16 port)
{
    return std::make_unique<AplipackController>(port);
}

std::unique_ptr<Equipment> readerAndScale(const QString &readerPath, const QString &scalePath)
{
    return std::make_unique<ReaderAndScale>(readerPath, scalePath);
}

std::unique_ptr<Equipment> plc(quint16 port, const QString &line)
{
    return std::make_unique<Plc>(port, line);
}
