#pragma once

#include "WaitUntil.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>

#include <csignal>
#include <sys/types.h>

// The line's PLC: the OPC UA server of sim/plc on 127.0.0.1, on a free port, its
// certificates under the build folder. Its output lines ("box N TEXT", "taken N MS",
// "refused TAG VALUE") say what the line did.
class PlcSimulator
{
public:
    // How the PLC lays its tags out (sim/plc/plc.js, --shape).
    enum class Shape { Words, Array, Numeric };

    // boxes: fed in turn, once each, whenever the station raises ready. On `port`, or a
    // free one.
    explicit PlcSimulator(const QStringList &boxes = {}, const QString &line = "Line1",
                          Shape shape = Shape::Words, quint16 port = 0)
        : m_line(line), m_shape(shape)
    {
        if (port == 0) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        m_endpoint = "opc.tcp://127.0.0.1:" + QByteArray::number(port);

        m_arguments = QStringList{KORVA_PLC_SIMULATOR,
                                  "--endpoint",
                                  QString::fromLatin1(m_endpoint),
                                  "--line",
                                  line,
                                  "--pki",
                                  KORVA_TEST_PKI_DIR,
                                  "--shape",
                                  shape == Shape::Words   ? "words"
                                  : shape == Shape::Array ? "array"
                                                          : "numeric"};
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
    // A tag's node id: DSR, DTR, Data[i], or Data (the words' name as the station's
    // parameters give it); any other name is a node this PLC does not have.
    QString tag(const QString &name) const
    {
        if (m_shape != Shape::Numeric)
            return "ns=1;s=" + m_line + '.' + name;
        const QStringList numeric{"DSR", "DTR", "Data"};
        const int at = numeric.indexOf(name.section('[', 0, 0));
        const QString index = name.contains('[') ? '[' + name.section('[', 1) : QString();
        return at < 0 ? "ns=1;s=" + m_line + '.' + name
                      : "ns=1;i=" + QString::number(5001 + at) + index;
    }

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
    // The station's next `count` writes of DSR or DTR refused, as a PLC may refuse one.
    void refuse(const QString &tag, int count = 1)
    {
        m_process.write("refuse " + tag.toUtf8() + ' ' + QByteArray::number(count) + "\n");
        m_process.waitForBytesWritten(1000);
    }
    // A PLC that holds its answers (the process stopped): connections and requests are taken
    // by the system and wait, unanswered, until release().
    void hold() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void release() { ::kill(pid_t(m_process.processId()), SIGCONT); }
    // The times of the boxes taken so far, from "taken N MS", in milliseconds.
    QList<double> takenTimes()
    {
        m_process.waitForReadyRead(0);
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        QList<double> times;
        for (const QString &line : m_output.split('\n'))
            if (line.startsWith("taken ") && line.count(' ') == 2)
                times.append(line.section(' ', 2).toDouble());
        return times;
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
            release();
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

    QString m_line;
    Shape m_shape;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_endpoint;
    QString m_output;
    bool m_started = false;
};
