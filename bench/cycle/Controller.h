#pragma once

#include <QByteArray>
#include <QtGlobal>

// A "Torfresma" conveyor controller as the line has one: it sends a box's reading and waits
// for the station's answer before the next box. It blocks in the kernel while it waits, so
// it takes no processor time from the station it measures.
class Controller
{
public:
    // Connects to the station on 127.0.0.1:port, trying again until `waitMs` has passed:
    // the station's link opens as its reading thread starts.
    Controller(quint16 port, int waitMs);
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    struct Answer
    {
        qint64 ns = 0;   // from sending the reading to the whole answer
        QByteArray text; // in the Windows code page, as the station wrote it
    };
    // Throws std::runtime_error when the station closes, fails or takes over 30 s.
    Answer send(const QByteArray &reading);

    // The answer to a recorded box.
    static const QByteArray &recorded();

    // A free port on 127.0.0.1 for a station to listen on.
    static quint16 freePort();

private:
    int m_socket = -1;
};
