/*
 * Collects serial bytes in one buffer and cuts finished packets out of it. A feed appends its
 * bytes, then alternates between seeking a start string and seeking the packet's end until neither
 * can be found. Buffer and state survive between calls, so a delimiter split across two deliveries
 * is still recognised.
 */
#include "PacketSplitter.h"

void PacketSplitter::setStartString(const QString &start)
{
    m_start = start;
    clear();
}

void PacketSplitter::setStopString(const QString &stop)
{
    m_stop = stop;
    clear();
}

void PacketSplitter::clear()
{
    m_buffer.clear();
    m_dentro = false;
}

QStringList PacketSplitter::feed(QByteArrayView bytes)
{
    QStringList pacotes;
    m_buffer += QString::fromLatin1(bytes);
    const auto entrega = [&pacotes](const QString &pacote) {
        if (!pacote.isEmpty())
            pacotes << pacote;
    };
    for (;;) {
        if (!m_dentro) {
            if (!m_start.isEmpty()) {
                const qsizetype inicio = m_buffer.indexOf(m_start);
                if (inicio < 0) {
                    // only the beginning of a start string cut by the port is worth keeping
                    m_buffer = m_buffer.right(m_start.size() - 1);
                    break;
                }
                m_buffer.remove(0, inicio + m_start.size());
            }
            m_dentro = true;
        }
        if (!m_stop.isEmpty()) {
            const qsizetype fim = m_buffer.indexOf(m_stop);
            if (fim < 0)
                break;
            entrega(m_buffer.left(fim));
            m_buffer.remove(0, fim + m_stop.size());
        } else if (!m_start.isEmpty()) {
            const qsizetype proximo = m_buffer.indexOf(m_start);
            if (proximo < 0)
                break;
            entrega(m_buffer.left(proximo));
            // The start string stays in the buffer for the next round to find at 0: with start "S"
            // and no stop, "SabScd" delivers "ab" and leaves "cd" waiting.
            m_buffer.remove(0, proximo);
        } else {
            entrega(m_buffer);
            m_buffer.clear();
            break;
        }
        m_dentro = false;
    }
    // Checked after the loop, so only an unfinished packet counts towards the limit.
    if (m_dentro && m_buffer.size() > tamanhoMaximo)
        clear();
    return pacotes;
}
