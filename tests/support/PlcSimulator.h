#pragma once

#include "WaitUntil.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>

// The line's PLC: the OPC UA server of sim/plc on 127.0.0.1, on a free port, its
// certificates under the build folder. Its output lines ("box N TEXT", "taken N") say what
// the line did.
class PlcSimulator
{
public:
    // boxes: fed in turn, once each, whenever the station raises ready.
    explicit PlcSimulator(const QStringList &boxes = {}, const QString &line = "Line1")
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_endpoint = "opc.tcp://127.0.0.1:" + QByteArray::number(probe.serverPort());
        probe.close();

        m_arguments = QStringList{KORVA_PLC_SIMULATOR,
                                  "--endpoint",
                                  QString::fromLatin1(m_endpoint),
                                  "--line",
                                  line,
                                  "--pki",
                                  KORVA_TEST_PKI_DIR};
        QStringList arguments = m_arguments;
        for (const QString &box : boxes)
            arguments << "--box" << box;
        start(arguments);
    }
    ~PlcSimulator() { kill(); }

    // The PLC switched on again after kill(), on the same endpoint, with no box to feed.
    bool restart()
    {
        kill();
        m_output.clear();
        start(m_arguments);
        return m_started;
    }

    bool started() const { return m_started; }
    const QByteArray &endpoint() const { return m_endpoint; }
    QString tag(const QString &name) const { return "ns=1;s=Line1." + name; }

    void queueBox(const QString &text)
    {
        m_process.write("box " + text.toUtf8() + "\n");
        m_process.waitForBytesWritten(1000);
    }
    // A tag written as the PLC would: DSR, DTR or Data[i].
    void set(const QString &tag, int value)
    {
        m_process.write("set " + tag.toUtf8() + ' ' + QByteArray::number(value) + "\n");
        m_process.waitForBytesWritten(1000);
    }
    // A word as the PLC holds it now (DSR, DTR or Data[i]); empty when it does not say.
    QString word(const QString &tag)
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        const qsizetype from = m_output.size();
        m_process.write("get " + tag.toUtf8() + "\n");
        m_process.waitForBytesWritten(1000);
        const QString prefix = "value " + tag + ' ';
        QString value;
        waitUntil(
            [&] {
                m_process.waitForReadyRead(10);
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                for (const QString &l : m_output.mid(from).split('\n')) {
                    if (l.startsWith(prefix) && l.size() > prefix.size()) {
                        value = l.mid(prefix.size()).trimmed();
                        return true;
                    }
                }
                return false;
            },
            10000);
        return value;
    }
    // The server gone at once, as a PLC switched off.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // True once the simulator printed a line starting with prefix.
    bool waitForLine(const QString &prefix, int deadlineMs = 30000)
    {
        return waitUntil(
            [&] {
                m_process.waitForReadyRead(10);
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                const QStringList lines = m_output.split('\n');
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const QString &l) { return l.startsWith(prefix); });
            },
            deadlineMs);
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    void start(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start("node", arguments);
        // the first start makes the server's certificate
        m_started = waitForLine("listening", 60000);
    }

    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_endpoint;
    QString m_output;
    bool m_started = false;
};
