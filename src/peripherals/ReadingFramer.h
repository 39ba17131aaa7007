#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

// Cuts a line controller's byte stream into box readings, however TCP cuts it. A reading
// is 24 header characters, a separator (any character), the weight and the closing "g":
// the first "g" after the separator ends it, and the weight is the cycle's to judge. A
// reading never spans a line end.
//
// Nothing marks where a reading starts, so the start is taken from the layout's fixed
// positions: of the starts that end on the same "g", the one whose header has the fewest
// non-digits where the layout has digits (product and pre-label, pieces), then the fewest
// non-digits in its weight, then the earliest. Garbage before a reading is thus dropped
// rather than glued to it. A header mostly without digits is not a reading.
//
// Dropped bytes are logged, one line per run; what is kept between calls never passes the
// cap. Bytes are 8-bit characters widened (Latin-1); a reading is kept exactly as received.
class ReadingFramer
{
public:
    using Log = std::function<void(const QString &)>;

    static constexpr qsizetype tamanhoCabecalho = 24; // the characters before the separator
    static constexpr qsizetype tamanhoMaximo = 200;   // longest reading, and the buffer's cap
    // a header with more non-digits where the layout has its 21 digits is not a reading
    static constexpr int maximoErrosCabecalho = 10;

    // The readings the bytes complete, in order. `log` receives one line per run of
    // dropped characters.
    QStringList feed(QByteArrayView bytes, const Log &log);

    // What waits for the rest of a reading.
    const QString &pending() const { return m_buffer; }

    // Non-digits where the layout has digits in the 24 characters of a header.
    static int errosCabecalho(QStringView cabecalho);

    // A dropped run as a log line: its size and its first characters, control characters
    // shown as escapes so that a line stays one line.
    static QString describeDropped(QStringView dropped, bool overCap);
    // The same for a run of which only the first characters were kept.
    static QString describeDropped(QStringView inicio, qsizetype tamanho, bool overCap);

private:
    QString m_buffer;
    bool m_excesso = false; // the buffer starts inside a reading already over the cap
};
