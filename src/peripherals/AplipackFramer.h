#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

// Cuts an "Aplipack" controller's byte stream into messages, however TCP cuts or joins it.
//
// A stretch of text ends at a line end (CR or LF), when the controller falls silent
// (idle(): the link's quiet gap) or when the connection ends. A stretch is one message, of
// any size up to the cap: positions after the 25th stay with their message. Only a stretch
// that holds more than one layout is cut - messages that TCP joined without a line end or a
// quiet gap between them - where its own text shows a box's message beginning (digits at
// positions 11-16, a weight at 21-25):
// - around "NO LEIDO": the text before it is a message of its own when it holds a layout,
//   and the "NO LEIDO" message ends where a box's begins (without one, before a layout's
//   worth of text);
// - otherwise at the first place, a layout or more into the stretch, where a box's begins.
// A stretch that shows neither is one message. Nothing is remembered from one stretch to
// the next.
//
// Messages are trimmed; blank stretches give none. A stretch over the cap keeps its first
// characters; the rest is dropped and logged. Bytes are 8-bit characters widened (Latin-1).
class AplipackFramer
{
public:
    using Log = std::function<void(const QString &)>;

    static constexpr qsizetype posicoesLayout = 25; // the positions a message uses
    static constexpr qsizetype tamanhoMaximo = 200; // longest stretch kept, the buffer's cap
    static constexpr QLatin1StringView naoLido{"NO LEIDO"};

    // The messages the line ends in the bytes complete, in order. `log` receives one line
    // per stretch that passed the cap.
    QStringList feed(QByteArrayView bytes, const Log &log);

    // The controller has been silent for the link's quiet gap: the stretch waiting for a
    // line end is complete.
    QStringList idle(const Log &log);

    // The connection ended: a stretch that holds a whole layout or "NO LEIDO" is complete;
    // a shorter one is the start of a message that never came whole, dropped and logged.
    QStringList connectionEnded(const Log &log);

    // What waits for a line end or a quiet gap (what passed the cap not counted).
    const QString &pending() const { return m_buffer; }
    // Whether a stretch is open, even one whose kept characters are all in.
    bool stretchOpen() const { return !m_buffer.isEmpty() || m_excedentes > 0; }

    // The messages of one stretch.
    static QStringList separaMensagens(QStringView trecho);

private:
    QStringList fechaTrecho(const Log &log);

    QString m_buffer;
    qsizetype m_excedentes = 0; // characters of the stretch past the cap
    QString m_inicioExcedente;  // the first of them, for the log
};
