// Records one session with the PLC simulator as the golden bytes of fixtures/session.
// Run by hand when the messages change, with the simulator listening on the endpoint of
// CapturedSession.h and fed one box:
//   node sim/plc/plc.js --endpoint opc.tcp://127.0.0.1:48400 --box <captured::box>
//   build/bin/opc_capture_session
#include "CapturedSession.h"

#include <cstdio>

int main()
{
    QDir().mkpath(captured::folder());
    int count = 0;
    ua::ClientSettings settings = captured::settings();
    settings.channel.trace = [&](bool fromServer, QByteArrayView chunk) {
        const QString name = QString("%1-%2-%3.hex")
                                 .arg(++count, 2, 10, QChar('0'))
                                 .arg(fromServer ? "server" : "client")
                                 .arg(QString::fromLatin1(chunk.first(3)));
        QFile file(QDir(captured::folder()).filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return;
        const QByteArray hex = chunk.toByteArray().toHex();
        for (qsizetype at = 0; at < hex.size(); at += 64)
            file.write(hex.mid(at, 64) + "\n");
    };
    try {
        ua::UaClient client(settings);
        client.connect(captured::endpointUrl);
        captured::runSteps(client);
        client.disconnect();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "capture failed: %s\n", e.what());
        return 1;
    }
    std::printf("%d chunks in %s\n", count, qPrintable(captured::folder()));
    return 0;
}
