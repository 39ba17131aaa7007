// The demo line end to end: the host program started on a demo line, and the line's
// simulators (sim/korvasim as real processes: sockets on 127.0.0.1, pseudo-terminals, the
// OPC UA server of the PLC simulator) making fresh pre-labels in a copy of the demo plant.
// Each kind of line records the good boxes, writes the error rows of the faults the mix asked
// for, and prints the labels.
#include "PrinterCapture.h"
#include "StationHost.h"
#include "TestDatabase.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <unistd.h>

namespace {

// A host starts a process, connects and loads its screen; the PLC simulator makes its
// certificate on its first start.
constexpr int startDeadlineMs = 60000;
// A few boxes at a short rate, each with its label's pause.
constexpr int lineDeadlineMs = 120000;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A box as its simulator reported it: "box N KIND PRE_LABEL ...".
struct SentBox
{
    QString kind;
    QString preLabel;
};

// One simulator of sim/korvasim (or the demo), stopped when it goes away.
class Simulator
{
public:
    Simulator(const QString &name, const QStringList &arguments,
              QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(KORVA_SIM_DIR));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("python3"),
                        QStringList{QStringLiteral("-m"), QStringLiteral("korvasim"), name} +
                            arguments);
    }
    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // True once the simulator printed `text`; false when it ended or the deadline passed first.
    bool waitFor(const QString &text, int deadlineMs = startDeadlineMs)
    {
        waitUntil(
            [&] {
                read();
                return m_output.contains(text) || m_process.state() == QProcess::NotRunning;
            },
            deadlineMs);
        read();
        return m_output.contains(text);
    }
    void terminate() { m_process.terminate(); }
    void signal(int signum) { ::kill(pid_t(m_process.processId()), signum); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // True when it ended by itself, having dealt its count of boxes.
    bool waitForEnd(int deadlineMs = lineDeadlineMs)
    {
        return waitUntil(
                   [&] {
                       read();
                       return m_process.state() == QProcess::NotRunning;
                   },
                   deadlineMs) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QList<SentBox> boxes()
    {
        read();
        static const QRegularExpression line(QStringLiteral("^box \\d+ (\\w+) (\\d+) "),
                                             QRegularExpression::MultilineOption);
        QList<SentBox> sent;
        for (auto it = line.globalMatch(m_output); it.hasNext();) {
            const auto m = it.next();
            sent.append({m.captured(1), m.captured(2)});
        }
        return sent;
    }
    QString output()
    {
        read();
        return m_output;
    }

private:
    void read() { m_output += QString::fromUtf8(m_process.readAll()); }

    QProcess m_process;
    QString m_output;
};

// One row of the day's list: the box's pre-label (empty when the box had none), whether it
// has a box row, its message.
struct Row
{
    QString preLabel;
    bool recorded = false;
    QString message;
};

// What the station makes of each kind of box the simulators deal: a box row, or an error row
// with one of these codes. Weights outside the limits of a product sold by standard weight
// fail with ERROR_0015; on a line whose product goes into separation lots a good box may be
// taken as the lot's sample (ERROR_0020).
const struct
{
    const char *kind;
    const char *outcomes; // "box" for a box row, else error codes
} Outcomes[] = {
    {"good", "box ERROR_0020"},        {"under", "ERROR_0008 ERROR_0015"},
    {"over", "ERROR_0009 ERROR_0015"}, {"repeat", "ERROR_0005"},
    {"sample", "ERROR_0018"},
};

class DemoLine : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_queues = std::make_unique<PrintQueues>();
        s_printer = std::make_unique<PrinterCapture>();
        // the demo station prints to GENERIC: the first queue (by name) that holds "Generic"
        s_queues->add(QStringLiteral("AA%1_Generic_demo_line").arg(::getpid()),
                      s_printer->deviceUri());
    }
    static void TearDownTestSuite()
    {
        s_queues.reset();
        s_printer.reset();
    }

    void SetUp() override
    {
        m_labelsBefore = s_printer->jobCount();
        m_firstRow = scalar("SELECT coalesce(max(id_producao_automatica), 0)"
                            " FROM korva_pcp.producao_automatica");
    }
    void TearDown() override
    {
        if (m_host.state() != QProcess::NotRunning) {
            m_host.terminate();
            if (!m_host.waitForFinished(20000)) {
                m_host.kill();
                m_host.waitForFinished();
            }
        }
    }

    void startStation(int line)
    {
        ASSERT_TRUE(startStationHost(m_host, QStringLiteral(KORVA_HOST_BINARY), m_dir, m_db, line));
    }

    // The box source's options: fresh pre-labels of `line` in this test's database.
    QStringList boxes(int line, const QString &mix, int count) const
    {
        return {QStringLiteral("--line"),  QString::number(line),    QStringLiteral("--database"),
                m_db.superuserConninfo(),  QStringLiteral("--mix"),  mix,
                QStringLiteral("--count"), QString::number(count),   QStringLiteral("--rate"),
                QStringLiteral("0.2"),     QStringLiteral("--seed"), QStringLiteral("7")};
    }

    long long scalar(const QString &sql) const
    {
        PGconn *conn = m_db.connect(true);
        PGresult *r = PQexec(conn, sql.toUtf8().constData());
        const long long n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                                ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong()
                                : -1;
        PQclear(r);
        PQfinish(conn);
        return n;
    }

    QList<Row> newRows() const
    {
        PGconn *conn = m_db.connect(true);
        const QByteArray first = QByteArray::number(m_firstRow);
        const char *values[] = {first.constData()};
        PGresult *r = PQexecParams(conn,
                                   "SELECT coalesce(CAST(id_pre_etiqueta AS text), ''),"
                                   "       id_lote_entrada IS NOT NULL, mensagem_erro"
                                   " FROM korva_pcp.producao_automatica"
                                   " WHERE id_producao_automatica > CAST($1 AS numeric)"
                                   " ORDER BY id_producao_automatica",
                                   1, nullptr, values, nullptr, nullptr, 0);
        QList<Row> rows;
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
            rows.append({QString::fromUtf8(PQgetvalue(r, i, 0)), *PQgetvalue(r, i, 1) == 't',
                         QString::fromUtf8(PQgetvalue(r, i, 2))});
        PQclear(r);
        PQfinish(conn);
        return rows;
    }

    // Every box the simulator sent has its row, as its kind asks; the recorded ones have
    // their labels.
    void expectRowsFor(Simulator &simulator)
    {
        const QList<SentBox> sent = simulator.boxes();
        ASSERT_FALSE(sent.isEmpty()) << simulator.output().toStdString();
        QList<Row> rows;
        const bool all = waitUntil(
            [&] {
                rows = newRows();
                return rows.size() >= sent.size();
            },
            lineDeadlineMs);
        ASSERT_TRUE(all) << rows.size() << " rows for " << sent.size() << " boxes\n"
                         << simulator.output().toStdString() << m_host.readAll().toStdString();

        int recorded = 0;
        int unknown = 0;
        for (const SentBox &box : sent) {
            SCOPED_TRACE((box.kind + QLatin1Char(' ') + box.preLabel).toStdString());
            if (box.kind == QLatin1String("unknown")) {
                ++unknown;
                continue;
            }
            // a good box's row is the pre-label's first; a repeat's its last
            const Row *row = nullptr;
            for (const Row &r : rows) {
                if (r.preLabel == box.preLabel && (!row || box.kind == QLatin1String("repeat")))
                    row = &r;
            }
            ASSERT_NE(row, nullptr);
            const auto outcome = std::find_if(std::begin(Outcomes), std::end(Outcomes),
                                              [&](const auto &o) { return box.kind == o.kind; });
            ASSERT_NE(outcome, std::end(Outcomes));
            const QStringList allowed = QString::fromLatin1(outcome->outcomes).split(' ');
            const QString got = row->recorded ? QStringLiteral("box") : row->message.left(10);
            EXPECT_TRUE(allowed.contains(got))
                << got.toStdString() << ": " << row->message.toStdString();
            recorded += row->recorded ? 1 : 0;
        }
        const auto unknownRows = std::count_if(rows.begin(), rows.end(), [](const Row &r) {
            return r.preLabel.isEmpty() && r.message.startsWith(QLatin1String("ERROR_0004"));
        });
        EXPECT_EQ(unknownRows, unknown);
        EXPECT_GT(recorded, 0);
        // every recorded box printed its label (error labels come on top on some lines)
        EXPECT_TRUE(waitUntil([&] { return s_printer->jobCount() - m_labelsBefore >= recorded; },
                              lineDeadlineMs))
            << s_printer->jobCount() - m_labelsBefore << " labels for " << recorded << " boxes";
        EXPECT_EQ(m_host.state(), QProcess::Running) << m_host.readAll().toStdString();
    }

    static std::unique_ptr<PrintQueues> s_queues;
    static std::unique_ptr<PrinterCapture> s_printer;
    TestDatabase m_db{TestDatabase::Content::Demo};
    QTemporaryDir m_dir;
    QProcess m_host;
    int m_labelsBefore = 0;
    long long m_firstRow = 0;
};

std::unique_ptr<PrintQueues> DemoLine::s_queues;
std::unique_ptr<PrinterCapture> DemoLine::s_printer;

TEST_F(DemoLine, TorfresmaLine_AnswersEveryBox_AndRecordsWhatTheMixAskedFor)
{
    const quint16 port = freePort();
    m_db.execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1"
                                " WHERE id_linha_producao = 1")
                     .arg(port));
    startStation(1);
    Simulator controller(
        QStringLiteral("torfresma"),
        QStringList{QStringLiteral("--station"), QStringLiteral("127.0.0.1:%1").arg(port)} +
            boxes(1, QStringLiteral("good=3,under=1,unknown=1,repeat=1"), 6));
    ASSERT_TRUE(controller.waitForEnd()) << controller.output().toStdString();
    // three recorded, three refused, each answered
    EXPECT_TRUE(controller.output().contains(QStringLiteral("answers: 200 3, 400 3")))
        << controller.output().toStdString();
    expectRowsFor(controller);
}

TEST_F(DemoLine, AplipackLine_TheStationConnects_AndRecordsWhatTheMixAskedFor)
{
    const quint16 port = freePort();
    m_db.execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1"
                                " WHERE id_linha_producao = 2")
                     .arg(port));
    Simulator controller(QStringLiteral("aplipack"),
                         QStringList{QStringLiteral("--listen"), QString::number(port)} +
                             boxes(2, QStringLiteral("good=3,over=1,sample=1"), 5));
    ASSERT_TRUE(controller.waitFor(QStringLiteral("listening on")))
        << controller.output().toStdString();
    startStation(2);
    ASSERT_TRUE(controller.waitForEnd()) << controller.output().toStdString();
    expectRowsFor(controller);
}

TEST_F(DemoLine, ReaderAndScaleLine_TheScaleWeighsTheBoxTheReaderRead)
{
    const QString reader = m_dir.filePath(QStringLiteral("leitor"));
    const QString scale = m_dir.filePath(QStringLiteral("balanca"));
    const QString weights = m_dir.filePath(QStringLiteral("peso"));
    m_db.execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET porta_leitor = '%1'"
                                " WHERE id_parametro_balanca = 2;"
                                " UPDATE korva_pcp.parametro_balanca_item SET porta = '%2'"
                                " WHERE id_parametro_balanca_item = 2;"
                                " UPDATE korva_pcp.linha_producao SET timeout_pesagem = 300"
                                " WHERE id_linha_producao = 3")
                     .arg(reader, scale));
    Simulator scaleSimulator(QStringLiteral("scale"),
                             {QStringLiteral("--pty"), scale, QStringLiteral("--follow"), weights});
    Simulator readerSimulator(
        QStringLiteral("reader"),
        QStringList{QStringLiteral("--pty"), reader, QStringLiteral("--weights"), weights} +
            boxes(3, QStringLiteral("good=2,under=1"), 3));
    ASSERT_TRUE(scaleSimulator.waitFor(QStringLiteral("scale on")))
        << scaleSimulator.output().toStdString();
    ASSERT_TRUE(readerSimulator.waitFor(QStringLiteral("reader on")))
        << readerSimulator.output().toStdString();
    startStation(3);
    ASSERT_TRUE(readerSimulator.waitForEnd()) << readerSimulator.output().toStdString();
    expectRowsFor(readerSimulator);
}

TEST_F(DemoLine, PlcLine_TheStationTakesEveryBoxFromThePlc)
{
    // demo line 4 talks to the PLC of company 1's station row, here on a port of its own
    const int line = 4;
    const QString endpoint = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(freePort());
    m_db.execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET plc_tag_server = '%1'"
                                " WHERE id_parametro_balanca = 1")
                     .arg(endpoint));
    Simulator plc(QStringLiteral("plc"),
                  QStringList{QStringLiteral("--endpoint"), endpoint, QStringLiteral("--tags"),
                              QStringLiteral("Line1"), QStringLiteral("--pki"),
                              QStringLiteral(KORVA_TEST_PKI_DIR)} +
                      boxes(line, QStringLiteral("good=3,unknown=1"), 4));
    ASSERT_TRUE(plc.waitFor(QStringLiteral("PLC listening"))) << plc.output().toStdString();
    startStation(line);
    ASSERT_TRUE(plc.waitForEnd()) << plc.output().toStdString();
    // the PLC counts a box taken when the station acknowledged it
    EXPECT_TRUE(plc.output().contains(QStringLiteral("answers: taken 4")))
        << plc.output().toStdString();
    expectRowsFor(plc);
}

// Two demos at once, as two engineers (or a test run beside a demo) start them, each with a
// data folder and a database of its own whose rows name the same places, as the demo plant's
// do. One demo keeps the rows' places, the other moves for its run; both lines record their
// boxes, and when the demos end both databases name the plant's places again.
struct SharedPlace
{
    int line;
    const char *option; // how the demo names the place to its simulators
    const char *place;  // the rows' place: PORT a free port, FOLDER a folder for links
    const char *write;  // puts the place (%1) in the station's rows
    const char *read;   // the rows' place
};

const SharedPlace SharedPlaces[] = {
    {1, "--station", "PORT",
     "UPDATE korva_pcp.linha_producao SET port_automatizacao = %1 WHERE id_linha_producao = 1",
     "SELECT port_automatizacao FROM korva_pcp.linha_producao WHERE id_linha_producao = 1"},
    {2, "--listen", "PORT",
     "UPDATE korva_pcp.linha_producao SET port_automatizacao = %1 WHERE id_linha_producao = 2",
     "SELECT port_automatizacao FROM korva_pcp.linha_producao WHERE id_linha_producao = 2"},
    // the scale's link beside the reader's; a short weighing window for a short test
    {3, "--pty", "FOLDER/korva-leitor",
     "UPDATE korva_pcp.parametro_balanca SET porta_leitor = '%1'"
     " WHERE id_parametro_balanca = 2;"
     " UPDATE korva_pcp.parametro_balanca_item SET porta = replace('%1', 'leitor', 'balanca')"
     " WHERE id_parametro_balanca_item = 2;"
     " UPDATE korva_pcp.linha_producao SET timeout_pesagem = 300 WHERE id_linha_producao = 3",
     "SELECT b.porta_leitor FROM korva_pcp.parametro_balanca b"
     " JOIN korva_pcp.parametro_balanca_item i ON i.id_parametro_balanca = b.id_parametro_balanca"
     " WHERE i.id_parametro_balanca_item = 2"
     "   AND i.porta = replace(b.porta_leitor, 'leitor', 'balanca')"},
    {4, "--endpoint", "opc.tcp://127.0.0.1:PORT",
     "UPDATE korva_pcp.parametro_balanca SET plc_tag_server = '%1' WHERE id_parametro_balanca = 1",
     "SELECT plc_tag_server FROM korva_pcp.parametro_balanca WHERE id_parametro_balanca = 1"},
};

void PrintTo(const SharedPlace &place, std::ostream *os)
{
    *os << "line " << place.line;
}

// One demo: its data folder, its database and `python3 -m korvasim demo` on a line.
struct Demo
{
    TestDatabase db{TestDatabase::Content::Demo};
    QTemporaryDir dataDir;
    std::unique_ptr<Simulator> process;
    long long firstRow = 0;

    QString text(const QString &sql) const
    {
        PGconn *conn = db.connect(true);
        PGresult *r = PQexec(conn, sql.toUtf8().constData());
        const QString value =
            PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                : QStringLiteral("(%1)").arg(QString::fromUtf8(PQresultErrorMessage(r)));
        PQclear(r);
        PQfinish(conn);
        return value;
    }
    // The rows since the demo started: recorded, all.
    std::pair<int, int> rows() const
    {
        const QString n = text(QStringLiteral("SELECT count(*) FILTER (WHERE id_lote_entrada IS"
                                              " NOT NULL) || ' ' || count(*)"
                                              " FROM korva_pcp.producao_automatica"
                                              " WHERE id_producao_automatica > %1")
                                   .arg(firstRow));
        return {n.section(QLatin1Char(' '), 0, 0).toInt(), n.section(QLatin1Char(' '), 1).toInt()};
    }

    void start(int line, int boxes)
    {
        firstRow = text(QStringLiteral("SELECT coalesce(max(id_producao_automatica), 0)"
                                       " FROM korva_pcp.producao_automatica"))
                       .toLongLong();
        const QString config = writeStationConfig(dataDir, db);
        QProcessEnvironment env = stationHostEnvironment();
        env.insert(QStringLiteral("KORVA_SIM_DATABASE"), db.superuserConninfo());
        env.insert(QStringLiteral("KORVA_DATA_DIR"), dataDir.path());
        env.insert(QStringLiteral("KORVA_CAPTURE_DIR"),
                   dataDir.filePath(QStringLiteral("etiquetas")));
        env.insert(QStringLiteral("KORVA_COMPUTER_NAME"), QStringLiteral("ESTACAO01"));
        process = std::make_unique<Simulator>(
            QStringLiteral("demo"),
            QStringList{QStringLiteral("--line"), QString::number(line), QStringLiteral("--rate"),
                        QStringLiteral("0.2"), QStringLiteral("--count"), QString::number(boxes),
                        QStringLiteral("--mix"), QStringLiteral("good"), QStringLiteral("--seed"),
                        QStringLiteral("7"), QStringLiteral("--offscreen"), QStringLiteral("--"),
                        QStringLiteral(KORVA_HOST_BINARY), QStringLiteral("--config"), config},
            env);
    }

    // The places the demo gave its simulators: what follows `option` in its "sim" lines.
    QStringList places(const QString &option)
    {
        const QRegularExpression sim(QStringLiteral("^line \\d+: sim \\w+ .*%1 (\\S+)")
                                         .arg(QRegularExpression::escape(option)),
                                     QRegularExpression::MultilineOption);
        QStringList found;
        for (auto it = sim.globalMatch(process->output()); it.hasNext();)
            found.append(it.next().captured(1));
        return found;
    }
};

class TwoDemos : public DemoLine, public ::testing::WithParamInterface<SharedPlace>
{
};

TEST_P(TwoDemos, OnePlantsPlaces_BothLinesRecordTheirBoxes_AndTheRowsComeBack)
{
    const SharedPlace &c = GetParam();
    const int boxes = 3;
    QTemporaryDir links;
    const QString place = QString::fromLatin1(c.place)
                              .replace(QLatin1String("PORT"), QString::number(freePort()))
                              .replace(QLatin1String("FOLDER"), links.path());
    Demo demos[2];
    for (Demo &demo : demos) {
        demo.db.execute(QString::fromLatin1(c.write).arg(place));
        ASSERT_EQ(demo.text(QString::fromLatin1(c.read)), place);
    }
    for (Demo &demo : demos)
        demo.start(c.line, boxes);

    for (Demo &demo : demos) {
        EXPECT_TRUE(waitUntil([&] { return demo.rows().second >= boxes; }, lineDeadlineMs))
            << demo.rows().second << " rows\n"
            << demo.process->output().toStdString();
    }
    const QStringList first = demos[0].places(QString::fromLatin1(c.option));
    const QStringList second = demos[1].places(QString::fromLatin1(c.option));
    ASSERT_FALSE(first.isEmpty()) << demos[0].process->output().toStdString();
    ASSERT_FALSE(second.isEmpty()) << demos[1].process->output().toStdString();
    for (const QString &p : first)
        EXPECT_FALSE(second.contains(p)) << p.toStdString() << " used by both demos";
    EXPECT_TRUE(
        demos[0].process->output().contains(QStringLiteral(" is in use: this demo uses ")) ||
        demos[1].process->output().contains(QStringLiteral(" is in use: this demo uses ")));

    int recorded = 0;
    for (Demo &demo : demos) {
        demo.process->terminate();
        ASSERT_TRUE(demo.process->waitFor(QStringLiteral("labels printed:")))
            << demo.process->output().toStdString();
        const auto [boxRows, all] = demo.rows();
        EXPECT_GT(boxRows, 0) << demo.process->output().toStdString();
        EXPECT_TRUE(
            demo.process->output().contains(QStringLiteral("boxes recorded: %1\n").arg(boxRows)))
            << demo.process->output().toStdString();
        EXPECT_EQ(demo.text(QString::fromLatin1(c.read)), place);
        recorded += boxRows;
    }
    EXPECT_TRUE(waitUntil([&] { return s_printer->jobCount() - m_labelsBefore >= recorded; },
                          lineDeadlineMs))
        << s_printer->jobCount() - m_labelsBefore << " labels for " << recorded << " boxes";
}

INSTANTIATE_TEST_SUITE_P(DemoLines, TwoDemos, ::testing::ValuesIn(SharedPlaces),
                         [](const auto &info) { return "Line" + std::to_string(info.param.line); });

// The processes whose environment names `dataDir` as their data folder: a demo, its station,
// its simulators (and what they start) and its guard.
QList<qint64> processesOf(const QString &dataDir)
{
    const QByteArray wanted = "KORVA_DATA_DIR=" + dataDir.toLocal8Bit();
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile environment(QStringLiteral("/proc/%1/environ").arg(entry));
        if (ok && environment.open(QIODevice::ReadOnly) &&
            environment.readAll().split('\0').contains(wanted))
            found.append(pid);
    }
    return found;
}

// However a demo ends (Ctrl-C's SIGINT and SIGTERM, SIGHUP of a closed terminal, SIGKILL),
// its station and simulators end with it and the place it moved is the row's again.
struct DemoEnd
{
    int signum;
    const char *name;
    bool summary; // the demo ends in order and says what moved
};

const DemoEnd DemoEnds[] = {
    {SIGINT, "SIGINT", true},
    {SIGTERM, "SIGTERM", true},
    {SIGHUP, "SIGHUP", true},
    {SIGKILL, "SIGKILL", false},
};

void PrintTo(const DemoEnd &end, std::ostream *os)
{
    *os << end.name;
}

class DemoEnding : public DemoLine, public ::testing::WithParamInterface<DemoEnd>
{
};

TEST_P(DemoEnding, NoStationOrSimulatorOutlivesTheDemo_AndTheMovedPortIsTheRowsAgain)
{
    const DemoEnd &end = GetParam();
    // the row's port is taken by another program: the demo moves the station to another
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(other.serverPort());
    const QString read = QStringLiteral(
        "SELECT port_automatizacao FROM korva_pcp.linha_producao WHERE id_linha_producao = 1");
    Demo demo;
    demo.db.execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1"
                                   " WHERE id_linha_producao = 1")
                        .arg(port));
    demo.start(1, 0);
    ASSERT_TRUE(waitUntil([&] { return demo.rows().first >= 1 || !demo.process->running(); },
                          lineDeadlineMs))
        << demo.process->output().toStdString();
    ASSERT_NE(demo.text(read), port) << demo.process->output().toStdString();
    const QList<qint64> started = processesOf(demo.dataDir.path());
    // the demo, the station and the controller's simulator at least
    ASSERT_GE(started.size(), 3) << demo.process->output().toStdString();

    demo.process->signal(end.signum);
    EXPECT_TRUE(waitUntil([&] { return processesOf(demo.dataDir.path()).isEmpty(); },
                          lineDeadlineMs))
        << processesOf(demo.dataDir.path()).size() << " of " << started.size()
        << " processes left\n"
        << demo.process->output().toStdString();
    EXPECT_EQ(demo.text(read).toStdString(), port.toStdString())
        << demo.process->output().toStdString();
    EXPECT_EQ(demo.process->output().contains(QStringLiteral("demo summary:")), end.summary)
        << demo.process->output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, DemoEnding, ::testing::ValuesIn(DemoEnds),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
