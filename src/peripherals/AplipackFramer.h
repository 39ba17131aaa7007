#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

// Cuts an "Aplipack" controller's byte stream into messages, however TCP cuts or joins it.
//
// Until the controller has sent a line end (CR or LF), a message is the 25 positions its
// layout uses, counted from the first character that is not blank (the screen trims what
// it keeps, so blanks never were a message's first position). A "NO LEIDO" message may be
// shorter: it is complete once the controller falls silent after it (idle()).
//
// From the first line end on, the controller is taken to end every message with one: a
// message is the text between line ends, of any size up to the cap. The text between a
// message of 25 positions and that first line end was the rest of that message (the
// controller's messages are longer than the layout's positions); it is dropped and logged.
//
// Messages are trimmed; blank lines give none. Bytes are 8-bit characters widened
// (Latin-1). What is kept between calls never passes the cap.
class AplipackFramer
{
public:
    using Log = std::function<void(const QString &)>;

    static constexpr qsizetype posicoesLayout = 25; // a message without line ends
    static constexpr qsizetype tamanhoMaximo = 200; // longest line, and the buffer's cap
    static constexpr QLatin1StringView naoLido{"NO LEIDO"};

    // The messages the bytes complete, in order. `log` receives one line per run of
    // dropped characters.
    QStringList feed(QByteArrayView bytes, const Log &log);

    // The controller has been silent for a moment: a "NO LEIDO" message waiting for the
    // rest of its positions is complete.
    QStringList idle();

    // The connection ended: what waits for the rest of a message is dropped (and logged).
    // The line-end rule learnt so far stays: the next connection is the same controller.
    void dropPending(const Log &log);

    const QString &pending() const { return m_buffer; }
    bool porFimDeLinha() const { return m_porFimDeLinha; }

private:
    void fimDeLinha(QStringList &messages, const Log &log);

    QString m_buffer;
    bool m_porFimDeLinha = false; // a line end has come: lines are the messages
    bool m_restoPossivel = false; // the pending text follows a message closed by its size
    bool m_descartando = false;   // a line passed the cap: dropped up to its end
};
