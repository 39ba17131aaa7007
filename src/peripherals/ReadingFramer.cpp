#include "ReadingFramer.h"

namespace {

constexpr qsizetype caracteresMostrados = 40;

} // namespace

QStringList ReadingFramer::feed(QByteArrayView bytes, const Log &log)
{
    m_buffer += QString::fromLatin1(bytes);
    const qsizetype size = m_buffer.size();

    QStringList readings;
    qsizetype pos = 0;        // first character not decided yet
    qsizetype dropStart = 0;  // start of the run being dropped, [dropStart, pos)
    bool dropOverCap = false; // part of that run went because of the cap
    const auto drop = [&](qsizetype upTo, bool overCap) {
        dropOverCap = dropOverCap || overCap;
        pos = upTo;
    };
    const auto reportDropped = [&] {
        if (pos > dropStart && log)
            log(describeDropped(QStringView(m_buffer).mid(dropStart, pos - dropStart),
                                dropOverCap));
        dropStart = pos;
        dropOverCap = false;
    };

    for (;;) {
        const qsizetype percent = m_buffer.indexOf(QLatin1Char('%'), pos);
        if (percent < 0) {
            // only the last characters can still be the start of a reading
            if (size - pos > tamanhoCabecalho)
                drop(size - tamanhoCabecalho, false);
            break;
        }
        if (percent - pos < tamanhoCabecalho) {
            drop(percent + 1, false); // too few characters before it to be a reading's "%"
            continue;
        }
        drop(percent - tamanhoCabecalho, false);

        qsizetype end = percent + 1;
        while (end < size && m_buffer[end] != QLatin1Char('g') && m_buffer[end] != QLatin1Char('%'))
            ++end;
        if (end == size) {
            // incomplete: wait for the rest, unless it can no longer fit under the cap
            if (size - pos > tamanhoMaximo)
                drop(size - tamanhoCabecalho, true);
            break;
        }
        if (m_buffer[end] == QLatin1Char('%')) {
            drop(percent + 1, false); // broken candidate: the next one starts from this "%"
            continue;
        }
        if (end + 1 - pos > tamanhoMaximo) {
            drop(end + 1, true);
            continue;
        }
        reportDropped();
        readings << m_buffer.mid(pos, end + 1 - pos);
        pos = end + 1;
        dropStart = pos;
    }
    reportDropped();
    m_buffer.remove(0, pos);
    return readings;
}

QString ReadingFramer::describeDropped(QStringView dropped, bool overCap)
{
    QString shown;
    for (const QChar c : dropped.left(caracteresMostrados)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    if (dropped.size() > caracteresMostrados)
        shown += QStringLiteral("...");
    // one pass over the markers: the dropped text may hold "%" markers of its own
    return QStringLiteral("descartados %1 caracteres%2: \"%3\"")
        .arg(QString::number(dropped.size()),
             overCap ? QStringLiteral(" (leitura acima de %1 caracteres)").arg(tamanhoMaximo)
                     : QString(),
             shown);
}
