#pragma once

// The session kept as golden bytes in fixtures/session: what the capture tool did with
// the simulator (started with one box, BOX), and the fixed inputs that make its requests
// the same every time.

#include "UaClient.h"

#include <QDir>
#include <QFile>

namespace captured {

inline const QByteArray endpointUrl = "opc.tcp://127.0.0.1:48400";
inline const char box[] = "0000001230000000987R1012%012340g";
inline const ua::NodeId dsr = *ua::NodeId::parse("ns=1;s=Line1.DSR");
inline const ua::NodeId dtr = *ua::NodeId::parse("ns=1;s=Line1.DTR");
inline const ua::NodeId data0 = *ua::NodeId::parse("ns=1;s=Line1.Data[0]");
inline constexpr int timeoutMs = 5000;

// 2026-12-15 09:00:00 UTC as an OPC UA DateTime
inline constexpr int64_t fixedTime = 134417988000000000LL;

inline QByteArray fixedNonce()
{
    QByteArray nonce;
    for (char c = 0; c < 32; ++c)
        nonce.append(c);
    return nonce;
}

inline ua::ClientSettings settings()
{
    ua::ClientSettings s;
    s.channel.timeoutMs = timeoutMs;
    s.channel.clock = [] { return fixedTime; };
    s.nonce = fixedNonce;
    return s;
}

// The session's steps after connecting, in order.
inline void runSteps(ua::UaClient &client)
{
    client.read({{dsr, ua::ValueAttribute}, {dsr, ua::DataTypeAttribute}});
    client.write(dsr, ua::Variant::ofInteger(ua::Int16, 1));
    client.read({{dtr, ua::ValueAttribute}});
    client.read({{data0, ua::ValueAttribute}});
}

inline QString folder()
{
    return QStringLiteral(KORVA_OPC_FIXTURES "/session");
}

// The chunks in the order they crossed, each with its side.
struct Chunk
{
    bool fromServer;
    QByteArray bytes;
};

inline QList<Chunk> load()
{
    QList<Chunk> chunks;
    const QDir dir(folder());
    for (const QString &name : dir.entryList({"*.hex"}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        chunks.append({name.contains("server"), QByteArray::fromHex(file.readAll())});
    }
    return chunks;
}

} // namespace captured
