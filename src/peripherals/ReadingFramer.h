#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

// Cuts a line controller's byte stream into box readings, however TCP cuts it. A reading
// is the 24 characters before a "%" and everything after that "%" up to and including the
// first "g"; the weight between them is the cycle's to judge. A second "%" before the "g"
// breaks the candidate and the next reading starts from that "%". Bytes that cannot begin
// a reading are dropped and logged; what is kept between calls never passes the cap.
// Bytes are 8-bit characters widened (Latin-1); a reading is kept exactly as received.
class ReadingFramer
{
public:
    using Log = std::function<void(const QString &)>;

    static constexpr qsizetype tamanhoCabecalho = 24; // the characters before the "%"
    static constexpr qsizetype tamanhoMaximo = 200;   // longest reading, and the buffer's cap

    // The readings the bytes complete, in order. `log` receives one line per run of
    // dropped characters.
    QStringList feed(QByteArrayView bytes, const Log &log);

    // What waits for the rest of a reading.
    const QString &pending() const { return m_buffer; }

    // A dropped run as a log line: its size and its first characters, control characters
    // shown as escapes so that a line stays one line.
    static QString describeDropped(QStringView dropped, bool overCap);

private:
    QString m_buffer;
};
