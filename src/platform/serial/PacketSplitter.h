#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Cuts a serial byte stream into packets at a start and a stop string, however the port
// delivers the bytes. A packet is what lies between the start string and the stop string,
// both left out. With only a stop string a packet begins right after the previous one;
// with only a start string it ends where the next start string begins; with neither, every
// delivery is a packet. Bytes before a start string are dropped, and a packet that grows
// past the cap without its end is dropped whole. Bytes are 8-bit characters (Latin-1).
class PacketSplitter
{
public:
    static constexpr qsizetype tamanhoMaximo = 1024; // longest packet kept waiting for its end

    PacketSplitter() = default;
    PacketSplitter(const QString &startString, const QString &stopString)
        : m_start(startString), m_stop(stopString)
    {
    }

    void setStartString(const QString &start);
    void setStopString(const QString &stop);
    const QString &startString() const { return m_start; }
    const QString &stopString() const { return m_stop; }

    // The packets the bytes complete, in order; empty packets are not reported.
    QStringList feed(QByteArrayView bytes);
    void clear(); // drops what waits for the rest of a packet

    const QString &pending() const { return m_buffer; }

private:
    QString m_start;
    QString m_stop;
    QString m_buffer;
    bool m_dentro = false; // the buffer holds the beginning of a packet
};
