#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// A serial device for the code under test: the code opens the slave's name as a port, the
// test writes and reads the master side (raw bytes both ways).
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        char nome[256] = {};
        termios modo{};
        cfmakeraw(&modo);
        if (::openpty(&m_master, &m_slave, nome, &modo, nullptr) == 0) {
            m_name = QString::fromLocal8Bit(nome);
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PseudoTerminal()
    {
        pare();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0; }
    const QString &name() const { return m_name; } // the slave's device path

    // All of the bytes, unless the port's buffer stays full for a second.
    bool write(const QByteArray &bytes)
    {
        const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        qsizetype escrito = 0;
        while (escrito < bytes.size()) {
            const ssize_t n =
                ::write(m_master, bytes.constData() + escrito, size_t(bytes.size() - escrito));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (n > 0)
                escrito += n;
            else if (std::chrono::steady_clock::now() > prazo)
                return false;
            else
                std::this_thread::yield();
        }
        return true;
    }

    // What the code wrote to the port so far.
    QByteArray readAvailable()
    {
        QByteArray lido;
        char bloco[512];
        ssize_t n;
        while ((n = ::read(m_master, bloco, sizeof bloco)) > 0)
            lido.append(bloco, n);
        return lido;
    }

    // A device that streams without being asked (a scale): `frame` every few milliseconds
    // from a thread of its own, until stop() or the end of the terminal.
    void transmiteContinuamente(const QByteArray &frame)
    {
        pare();
        m_transmitindo = true;
        m_transmissor = std::thread([this, frame] {
            while (m_transmitindo) {
                // a full buffer (nobody reads the port) drops the frame, as a line would
                [[maybe_unused]] const ssize_t n =
                    ::write(m_master, frame.constData(), size_t(frame.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void pare()
    {
        m_transmitindo = false;
        if (m_transmissor.joinable())
            m_transmissor.join();
    }

private:
    int m_master = -1;
    int m_slave = -1; // kept open, so the master never reads a hang-up between two opens
    QString m_name;
    std::atomic<bool> m_transmitindo{false};
    std::thread m_transmissor;
};

// A serial device under a fixed name, as a plant names a USB adapter: a symbolic link to a
// pseudo-terminal. Unplugged, the terminal closes (the code's port reads a hang-up) and the
// name goes; plugged back, a new terminal answers under the same name. Replaced, the name
// points to a new terminal while the old one stays, silent.
class SerialDeviceName
{
public:
    explicit SerialDeviceName(const QString &path) : m_path(path) { plugIn(); }
    ~SerialDeviceName() { unplug(); }
    SerialDeviceName(const SerialDeviceName &) = delete;
    SerialDeviceName &operator=(const SerialDeviceName &) = delete;

    const QString &path() const { return m_path; }
    PseudoTerminal &terminal() { return *m_terminal; }

    bool plugIn()
    {
        unplug();
        return link();
    }
    void unplug()
    {
        ::unlink(QFile::encodeName(m_path).constData());
        m_terminal.reset();
        m_replaced.reset();
    }
    bool replace()
    {
        m_replaced = std::move(m_terminal);
        ::unlink(QFile::encodeName(m_path).constData());
        return link();
    }

private:
    bool link()
    {
        m_terminal = std::make_unique<PseudoTerminal>();
        return m_terminal->isValid() && ::symlink(QFile::encodeName(m_terminal->name()).constData(),
                                                  QFile::encodeName(m_path).constData()) == 0;
    }

    QString m_path;
    std::unique_ptr<PseudoTerminal> m_terminal;
    std::unique_ptr<PseudoTerminal> m_replaced; // the old device, kept open and silent
};
