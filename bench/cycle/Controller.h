#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <mutex>
#include <stdexcept>

// A "Torfresma" conveyor controller as the line has one: it sends a box's reading and waits
// for the station's answer before the next box. It blocks in the kernel while it waits, so
// it takes no processor time from the station it measures.
class Controller
{
public:
    // The station closed the connection, or gave no answer in time: the box's answer is lost.
    struct Lost : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // Connects to the station on 127.0.0.1:port, trying again until `waitMs` has passed:
    // the station's link opens as its reading thread starts. An answer is waited for
    // `answerWaitMs` at most.
    Controller(quint16 port, int waitMs, int answerWaitMs = 30000);
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    struct Answer
    {
        qint64 ns = 0;   // from sending the reading to the whole answer
        QByteArray text; // in the Windows code page, as the station wrote it
    };
    // Throws Lost when the station closes or gives no answer in time, std::runtime_error
    // when the connection fails otherwise.
    Answer send(const QByteArray &reading);

    // What the station wrote after the last answer was taken (a recorded box whose label
    // failed is answered "200" and then "400"); call it before the next send.
    QByteArray late();

    // Closes the connection and connects again, as a controller does after a lost answer
    // (an answer the station gives late then goes nowhere), waiting up to `waitMs`.
    void reconnect(int waitMs);
    // Cuts the connection now, from any thread: a send waiting for its answer ends with Lost.
    void drop();

    // A box's reading: product code (9 digits), pre-label (10), "R10", the pieces (2), "%"
    // and the gross weight in grams followed by "g".
    static QByteArray reading(const char *productCode, qlonglong preLabel, int pieces, int grams);

    // The answer to a recorded box.
    static const QByteArray &recorded();

    // A free port on 127.0.0.1 for a station to listen on.
    static quint16 freePort();

private:
    void connectTo(int waitMs);

    quint16 m_port;
    int m_answerWaitMs;
    std::mutex m_lock; // the socket's number, between the sending thread and drop()
    int m_socket = -1;
};
