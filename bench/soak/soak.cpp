// The soak: stations as a plant runs them, each a `korva-host --line ID --start` process of its
// own (offscreen, its own computer name and peripheral rows, its own line), on one database,
// their labels printed to a capturing print queue. Station k runs a line of the k-th kind of
// --kinds in turn: "torfresma" (the soak is the controller that sends each box's reading and
// waits for its answer), "aplipack" (the soak is the controller the station connects to, and
// sends each box as a message), "reader" (a barcode reader and a scale on pseudo-terminals
// under device names of their own) or "plc" (the PLC simulator over OPC UA). It runs once as
// it is and once while faults are injected at random moments (seeded; the seed is printed): a
// controller's connection cut, the print queue stopped and started again or rejecting jobs
// for a while, the database server restarted (at any moment, or while a label prints), a
// station killed and started again (at any moment, or while a label prints), stopped with
// SIGTERM and started again, started while its equipment is away, the label's use stamp
// failing for a while, a line's equipment taken away and brought back (the "Aplipack"
// controller restarted, the reader's or the scale's device removed and made again, the PLC
// switched off and on), a PLC refusing an acknowledgement. It prints a table of what it
// injected and what it checked, and exits with 1 when a check fails.
//
//   soak [--stations N] [--boxes N] [--faults N] [--seed S] [--label-pause-ms N]
//        [--phases clean,faults,failover] [--restart-every SECONDS] [--fault-kinds KIND,...]
//        [--kinds torfresma,aplipack,reader,plc] [--failovers N]
//
// The phase "failover" runs on a replicated database (./run soak puts the soak's database on
// it when the phase is asked for): while the stations record, the primary is killed (a
// failover) and switched over, in turns, --failovers times each (default 5), each after the
// cluster has its standby again and a few seconds of boxes. Its checks are the clean phase's:
// every "200" recorded once on the primary of the end, every presented box one row, none
// excused. Per failover and switchover it gives the recording gap, the longest time without a
// box recorded by any station around it (from the moments the boxes' transactions began, as
// their rows have them), and the "Torfresma" boxes refused meanwhile.
//
// --boxes is a "Torfresma" line's boxes in a phase; the slower lines send fewer: an "Aplipack"
// line half, a PLC line a quarter, a reader and scale line a tenth (each at least 10).
// --fault-kinds picks the faults (default all): controller, printer-stopped,
// printer-rejecting, database, database-at-label, station, station-at-label, label-stamp,
// sigterm, absent-at-start, equipment, refused-ack. A fault that needs a kind of line no
// station runs (controller: "torfresma"; absent-at-start and equipment: the others;
// refused-ack: "plc") is left out.
//
// The stations restart their reading thread every --restart-every seconds (default 1; 0 leaves
// the 25 minutes of a plant), as they do every 25 minutes on a line: each phase then counts the
// restarts of each station from its output, and a station that went through none fails.
//
// `./run soak` builds the soak's database and print server and sets its environment:
//   KORVA_SOAK_ADMIN_CONNINFO  the cluster's administrator on the soak's database
//   KORVA_SOAK_CONNINFO        the stations' login on it
//   KORVA_SOAK_STATION_CONFIG  the stations' configuration file (their role password)
//   KORVA_SOAK_DB_RESTART      a shell command that restarts the database server
//   KORVA_SOAK_FAILOVER        for the phase "failover": shell commands that kill the
//   KORVA_SOAK_SWITCHOVER      primary, and switch it over, each returning once the new
//                              primary takes writes
//   KORVA_SOAK_QUEUE           the capturing print queue (the stations' port GENERIC finds it)
//   KORVA_SOAK_LABELS          the folder where that queue writes each job's bytes
//   KORVA_SOAK_LOGS            the folder for the stations' output (and the serial devices'
//                              names)
//
// A box whose answer never came: the controller does what a line's controller does. It
// closes its connection and connects again (so an answer the station gives late goes nowhere
// and is never taken for the next box's), sends the same reading once more, and moves on to
// the next box when that too brings no answer in time. A station answers a reading of a box
// it recorded "200" again without a second box or an error row, and prints then the box's
// label if it still owes it; so a box whose "200" was lost is recorded once and labelled once.
//
// A line without answers presents a box and waits until the box has a row in the database
// (recorded or refused), as long as a fault lasts and 20 s after it; a PLC besides until the
// station acknowledged it. Every box it presented must have exactly one row, recorded with its
// own weight. A box may have none only where the equipment could not keep it: an "Aplipack"
// message or a code read while the station was stopped or killed, or its device or
// controller taken away, or a reader line's box while the database restarted (a reader's box
// passed the scale while the station waited for the database); these are counted apart. A PLC
// keeps its box until the station acknowledges it, and the station keeps it then until its row
// is written, a refused box's too: none of its boxes may go without a row.
//
// A label no printer took (the queue rejecting it, its stamp failing, its station killed or
// its database gone while it printed) stays owed, and its box's answer may have been "200":
// a line's controller sends such a box no more, so the box is counted as owed and checked
// apart (no label printed for it, none twice). After the boxes, each station's reading thread
// must say at its start the labels it owes, as the database has them; then each owed box of a
// "Torfresma" line is presented again, as the line or the operator brings it back, and must
// get its one label.
#include "BenchSql.h"
#include "Controller.h"
#include "Equipment.h"
#include "Pg.h"
#include "SoakSql.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTime>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <random>
#include <signal.h>
#include <thread>
#include <vector>

namespace {

constexpr const char *ProductCode = "000002002"; // the separation product of the soak's lines
constexpr int ProductSequence = 4;
constexpr int FirstLine = 900;
constexpr int AnswerWaitMs = 20000;     // a station's answer, however loaded the machine
constexpr int ReconnectWaitMs = 120000; // a station killed and started again, a database back
constexpr int OutcomeWaitMs = 20000;    // a presented box's row, after the last fault ended
constexpr int SettleMs = 5000;          // boxes recorded between two failovers or switchovers
constexpr const char *Lost = "perdida"; // the answer of a box whose answer never came
constexpr const char *Resent = " (reenviada)"; // after the answer to a reading sent again
// What a station's output says at each periodic restart of its reading thread.
constexpr const char *RestartLine = "Reinício periódico do processo";

QByteArray number(qlonglong n)
{
    return QByteArray::number(n);
}

// Milliseconds since the soak started.
qint64 nowMs()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// The faults going on now, and when the last one ended: a line without answers waits for a
// box's row as long as a fault lasts and OutcomeWaitMs after.
std::atomic<int> faultsActive{0};
std::atomic<qint64> lastFaultEndMs{0};

// Milliseconds since the epoch: the clock the database's moments are compared with.
qint64 epochMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool waitedTooLong(qint64 sinceMs, int waitMs)
{
    return faultsActive.load() == 0 &&
           nowMs() > std::max(sinceMs, lastFaultEndMs.load()) + waitMs;
}

enum class Kind { Torfresma, Aplipack, Reader, Plc };
constexpr Kind AllKinds[] = {Kind::Torfresma, Kind::Aplipack, Kind::Reader, Kind::Plc};

const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Torfresma:
        return "torfresma";
    case Kind::Aplipack:
        return "aplipack";
    case Kind::Reader:
        return "reader";
    case Kind::Plc:
        return "plc";
    }
    return "";
}

// A line's boxes in a phase for --boxes: the slower lines send fewer.
int boxesOf(Kind k, int boxes)
{
    const int share = k == Kind::Aplipack ? 2 : k == Kind::Plc ? 4 : k == Kind::Reader ? 10 : 1;
    return k == Kind::Torfresma ? boxes : std::max(10, boxes / share);
}

QByteArray fromEnvironment(const char *name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        throw std::runtime_error(std::string(name) + " is not set (run it through ./run soak)");
    return value;
}

// An array text ("{a,b}") of numbers, or of texts quoted for an array.
template <typename T> QByteArray arrayText(const std::vector<T> &values)
{
    QByteArray text = "{";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += ',';
        if constexpr (std::is_same_v<T, QByteArray>) {
            QByteArray v = values[i];
            text += '"' + v.replace('\\', "\\\\").replace('"', "\\\"") + '"';
        } else {
            text += number(values[i]);
        }
    }
    return text + "}";
}

// Runs a program and waits for it; its output when it succeeds, else throws.
QByteArray runProgram(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                                  QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll()))
                                     .toStdString());
    return p.readAll();
}

// --- a station: korva-host in a process of its own -------------------------------------------

// The stations' process ids where a signal handler can reach them: a soak stopped with ^C or
// a signal takes its stations with it.
std::array<std::atomic<pid_t>, 64> stationPids{};

void stopStationsAndExit(int signal)
{
    for (auto &pid : stationPids) {
        if (const pid_t p = pid.load())
            ::kill(p, SIGKILL);
    }
    std::_Exit(128 + signal);
}

class Station
{
public:
    Station(int k, Kind kind, quint16 port, int labelPauseMs, int restartEverySeconds)
        : m_k(k), m_kind(kind), m_port(port), m_labelPauseMs(labelPauseMs),
          m_restartEverySeconds(restartEverySeconds)
    {
    }
    ~Station() { stop(); }

    int k() const { return m_k; }
    Kind kind() const { return m_kind; }
    int line() const { return FirstLine + m_k; }
    // Where the line's controller or PLC meets the station.
    quint16 port() const { return m_port; }
    QString name() const { return QStringLiteral("SOAK%1").arg(m_k, 2, 10, QLatin1Char('0')); }
    // The names of a reader and scale line's serial devices.
    QString readerPath() const { return logFolder().filePath(name() + QStringLiteral("-leitor")); }
    QString scalePath() const { return logFolder().filePath(name() + QStringLiteral("-balanca")); }
    // The PLC's tags are "Soakkk.DSR", "Soakkk.DTR", "Soakkk.Data[i]".
    QString plcTags() const { return QStringLiteral("Soak%1").arg(m_k, 2, 10, QLatin1Char('0')); }

    void start()
    {
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVA_DB_CONNINFO"),
                   QString::fromUtf8(fromEnvironment("KORVA_SOAK_CONNINFO")));
        env.insert(QStringLiteral("KORVA_COMPUTER_NAME"), name());
        env.insert(QStringLiteral("KORVA_LABEL_PAUSE_MS"), QString::number(m_labelPauseMs));
        env.insert(QStringLiteral("KORVA_RESTART_PAUSE_MS"), QStringLiteral("1000"));
        if (m_restartEverySeconds > 0)
            env.insert(QStringLiteral("KORVA_RESTART_INTERVAL_MS"),
                       QString::number(m_restartEverySeconds * 1000));
        else
            env.remove(QStringLiteral("KORVA_RESTART_INTERVAL_MS"));
        // the soak's configuration (its role password) rather than the station's
        env.insert(QStringLiteral("KORVA_STATION_CONFIG"),
                   QString::fromLocal8Bit(fromEnvironment("KORVA_SOAK_STATION_CONFIG")));
        env.remove(QStringLiteral("KORVA_ROLE_PASSWORD"));
        m_process->setProcessEnvironment(env);
        m_process->setStandardOutputFile(logPath(), QIODevice::Append);
        m_process->setStandardErrorFile(logPath(), QIODevice::Append);
        m_process->start(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korva-host")),
            {QStringLiteral("--offscreen"), QStringLiteral("--line"), QString::number(line()),
             QStringLiteral("--start")});
        if (!m_process->waitForStarted(10000))
            throw std::runtime_error("a station did not start: " +
                                     m_process->errorString().toStdString());
        stationPids.at(size_t(m_k - 1)) = pid_t(m_process->processId());
    }

    // The periodic restarts its output tells of so far (a station killed and started again
    // appends to the same output).
    int restarts() const { return int(output().count(RestartLine)); }

    // The labels the station's reading thread said it owed as it started the last time it
    // ran whole (between its last two periodic restarts; nothing said is none), or -1 when
    // its output holds no such run.
    int owedReported() const
    {
        const QByteArray text = output();
        const qsizetype last = text.lastIndexOf(RestartLine);
        const qsizetype before = last > 0 ? text.lastIndexOf(RestartLine, last - 1) : -1;
        if (before < 0)
            return -1;
        static const QRegularExpression owed(QStringLiteral("Etiquetas devidas: (\\d+)"));
        int n = 0;
        for (const QRegularExpressionMatch &m :
             owed.globalMatch(QString::fromLocal8Bit(text.mid(before, last - before))))
            n = m.captured(1).toInt();
        return n;
    }

    // The last lines of its output (what a station that failed to stop said last).
    std::string lastLines(int n) const
    {
        const QList<QByteArray> lines = output().trimmed().split('\n');
        std::string text;
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - n); i < lines.size(); ++i)
            text += "    " + lines[i].toStdString() + "\n";
        return text;
    }

    // The station ended by itself (it must not).
    bool ended() const
    {
        // No event loop runs here to tell the process of its child's end: a wait of no time
        // looks.
        return m_process &&
               (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(0));
    }

    void kill()
    {
        m_process->kill(); // SIGKILL
        m_process->waitForFinished(30000);
    }

    // SIGTERM, as systemd stops a service: empty when the station ended by itself within 10 s
    // with exit code 0, else how it ended (killed when it did not).
    const char *stop()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return "";
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            kill();
            return "SIGTERM: still running after 10 s";
        }
        if (m_process->exitStatus() != QProcess::NormalExit)
            return "SIGTERM: the station crashed";
        return m_process->exitCode() == 0 ? "" : "SIGTERM: exit code not 0";
    }

private:
    QByteArray output() const
    {
        QFile log(logPath());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    static QDir logFolder() { return QDir(QString::fromLocal8Bit(fromEnvironment("KORVA_SOAK_LOGS"))); }
    QString logPath() const { return logFolder().filePath(name() + QStringLiteral(".log")); }

    int m_k;
    Kind m_kind;
    quint16 m_port;
    int m_labelPauseMs;
    int m_restartEverySeconds;
    std::unique_ptr<QProcess> m_process;
};

// --- a controller thread ------------------------------------------------------------------------

// A box a line without answers presented, and when (from its presentation to its row, or
// to giving up on it).
struct Presentation
{
    int box;
    qint64 fromMs;
    qint64 toMs;
    QTime at; // of day, as the stations' output tells the time
};

// What the soak asks of a line's equipment while the line runs: its thread carries it out
// between two looks at its box.
enum class Ask { None, TakeAwayOne, TakeAwayWhole, BringBack, RefuseAcknowledgement };

struct Line
{
    Station *station = nullptr;
    std::unique_ptr<Controller> controller; // of a "Torfresma" line
    qlonglong firstPreLabel = 0;
    int boxes = 0;
    std::vector<QByteArray> answers;         // per box: "200", "400: ...", or Lost
    std::vector<qint64> answeredAt;          // per box: when its answer came (epochMs)
    std::vector<qint64> boxMs;               // per box: from its reading sent to its answer
    std::vector<Presentation> presentations; // per box of a line without answers
    std::atomic<int> done{0};
    std::atomic<int> resent{0};
    std::string failure; // a failure of the controller or the equipment itself

    // From the soak's thread: whether the line's thread carried it out (a line that has
    // finished its boxes does nothing).
    bool ask(Ask what)
    {
        std::unique_lock lock(m_lock);
        if (m_finished)
            return false;
        m_asked = what;
        m_changed.wait_for(lock, std::chrono::minutes(2),
                           [&] { return m_asked == Ask::None || m_finished; });
        return m_asked == Ask::None && m_carriedOut;
    }

    // From the line's thread: carries out what was asked, and keeps the equipment's links.
    void serve(Equipment &equipment)
    {
        std::unique_lock lock(m_lock);
        if (m_asked != Ask::None) {
            const Ask what = m_asked;
            lock.unlock();
            bool carriedOut = true;
            switch (what) {
            case Ask::TakeAwayOne:
            case Ask::TakeAwayWhole:
                equipment.takeAway(what == Ask::TakeAwayWhole);
                break;
            case Ask::BringBack:
                equipment.bringBack();
                break;
            case Ask::RefuseAcknowledgement:
                carriedOut = equipment.refuseAcknowledgement();
                break;
            case Ask::None:
                break;
            }
            lock.lock();
            m_carriedOut = carriedOut;
            m_asked = Ask::None;
            m_changed.notify_all();
        }
        lock.unlock();
        equipment.serve();
    }

    void finish()
    {
        std::scoped_lock lock(m_lock);
        m_finished = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    Ask m_asked = Ask::None;
    bool m_carriedOut = false;
    bool m_finished = false;
};

// Sends the box's reading and waits for its answer, as described at the top.
QByteArray deliver(Controller &controller, const QByteArray &reading, Line &line)
{
    for (int attempt = 1;; ++attempt) {
        try {
            // the Windows code page's texts are Latin-1's
            const QByteArray text = QString::fromLatin1(controller.send(reading).text).toUtf8();
            const QByteArray ok = QString::fromLatin1(Controller::recorded()).toUtf8();
            // "200", and what followed it at once (a label failure's "400")
            QByteArray answer = text;
            if (text.startsWith(ok))
                answer = text == ok ? QByteArray("200") : "200 + " + text.mid(ok.size());
            // the answer to the reading sent again (the checks tell such boxes apart)
            return attempt == 2 ? answer + Resent : answer;

        } catch (const Controller::Lost &) {
            controller.reconnect(ReconnectWaitMs);
            if (attempt == 2)
                return Lost;
            ++line.resent;
        }
    }
}

// The reading of the line's box i: 1 to 9 pieces; 20.40 to 20.95 kg gross (about 48 boxes a
// lot of 1000 kg).
QByteArray boxReading(const Line &line, int i)
{
    return Controller::reading(ProductCode, line.firstPreLabel + i, 1 + i % 9,
                               20400 + (i * 50) % 600);
}

// What came after the last box's answer belongs to it.
void takeLate(Line &line)
{
    if (!line.controller)
        return;
    if (const QByteArray late = line.controller->late(); !late.isEmpty() && !line.answers.empty())
        line.answers.back() += " + " + QString::fromLatin1(late).toUtf8();
}

void runAnsweredLine(Line &line)
{
    for (int i = 0; i < line.boxes; ++i) {
        const QByteArray reading = boxReading(line, i);
        takeLate(line);
        const qint64 sent = nowMs();
        line.answers.push_back(deliver(*line.controller, reading, line));
        line.boxMs.push_back(nowMs() - sent);
        line.answeredAt.push_back(epochMs());
        ++line.done;
    }
}

// An "Aplipack" box names its pre-label by its alphanumeric id, at most 7 characters: "A" and
// six of base 36, apart for every station and box of a soak.
QByteArray alphaId(const Station &station, qlonglong preLabel)
{
    const qlonglong box = preLabel - (8000000000LL + qlonglong(station.line() - FirstLine) * 100000000LL);
    return "A" + QByteArray::number(qlonglong(station.k()) * 10000000LL + box, 36)
                     .toUpper()
                     .rightJustified(6, '0');
}

SoakBox soakBox(const Line &line, int i)
{
    SoakBox box;
    box.preLabel = line.firstPreLabel + i;
    box.alpha = alphaId(*line.station, box.preLabel);
    box.pieces = 1 + i % 9;
    box.grams = 20400 + (i * 50) % 600;
    box.reading = Controller::reading(ProductCode, box.preLabel, box.pieces, box.grams);
    return box;
}

std::unique_ptr<Equipment> equipmentOf(const Station &station)
{
    switch (station.kind()) {
    case Kind::Aplipack:
        return aplipackController(station.port());
    case Kind::Reader:
        return readerAndScale(station.readerPath(), station.scalePath());
    case Kind::Plc:
        return plc(station.port(), station.plcTags());
    case Kind::Torfresma:
        break;
    }
    throw std::logic_error("a Torfresma line's controller is not equipment");
}

// The rows of a pre-label, looked at as the administrator; a database that restarts is
// connected to again at the next look (none till then).
class Rows
{
public:
    int of(qlonglong preLabel)
    {
        try {
            if (!m_connection)
                m_connection = Pg::connect(fromEnvironment("KORVA_SOAK_ADMIN_CONNINFO"));
            return Pg::value(m_connection.get(), SoakSql::Q_LinhasDaPreEtiqueta, {number(preLabel)})
                .toInt();
        } catch (const Pg::Error &) {
            m_connection.reset();
            return 0;
        }
    }

private:
    Pg::Connection m_connection;
};

void runPresentingLine(Line &line)
{
    const std::unique_ptr<Equipment> equipment = equipmentOf(*line.station);
    Rows rows;
    for (int i = 0; i < line.boxes; ++i) {
        const SoakBox box = soakBox(line, i);
        Presentation p{i, nowMs(), 0, QTime::currentTime()};
        while (!equipment->present(box)) {
            line.serve(*equipment);
            if (waitedTooLong(p.fromMs, ReconnectWaitMs))
                throw std::runtime_error("no station took box " + std::to_string(i) + " of " +
                                         line.station->name().toStdString());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (;;) {
            line.serve(*equipment);
            if (equipment->taken() && rows.of(box.preLabel) > 0)
                break;
            if (waitedTooLong(p.fromMs, OutcomeWaitMs))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        p.toMs = nowMs();
        line.presentations.push_back(p);
        ++line.done;
    }
}

void runLine(Line &line)
{
    try {
        if (line.station->kind() == Kind::Torfresma)
            runAnsweredLine(line);
        else
            runPresentingLine(line);
    } catch (const std::exception &e) {
        line.failure = e.what();
    }
    line.finish();
}

// --- faults ---------------------------------------------------------------------------------

enum class Fault {
    Controller,
    Printer,
    PrinterRejecting,
    Database,
    DatabaseAtLabel,
    Station,
    StationAtLabel,
    LabelStamp,
    Sigterm,
    AbsentAtStart,
    Equipment,
    RefusedAcknowledgement,
    // of the phase "failover" only
    Failover,
    Switchover
};
constexpr Fault AllFaults[] = {Fault::Controller,     Fault::Printer,
                               Fault::PrinterRejecting, Fault::Database,
                               Fault::DatabaseAtLabel, Fault::Station,
                               Fault::StationAtLabel,  Fault::LabelStamp,
                               Fault::Sigterm,         Fault::AbsentAtStart,
                               Fault::Equipment,       Fault::RefusedAcknowledgement};

// Whether the fault can hit a station with a line of this kind.
bool appliesTo(Fault f, Kind k)
{
    switch (f) {
    case Fault::Controller:
        return k == Kind::Torfresma;
    case Fault::AbsentAtStart:
    case Fault::Equipment:
        return k != Kind::Torfresma;
    case Fault::RefusedAcknowledgement:
        return k == Kind::Plc;
    default:
        return true;
    }
}

// Whether a box of a line without answers may be left without a row by the fault, hitting
// its station (or all of them): what its equipment could not keep (see the top).
bool mayLoseBox(Fault f, Kind k)
{
    switch (f) {
    case Fault::Database:
    case Fault::DatabaseAtLabel:
    case Fault::Failover:
    case Fault::Switchover:
        // an "Aplipack" box waits for its database, its row as a refused box too; the scale's
        // weighing does not wait for the box; a PLC box can still be lost when the restart
        // meets the reading thread's own restart or stop (seen with SIGTERM near a restart)
        return k == Kind::Reader || k == Kind::Plc;
    case Fault::Station:
    case Fault::StationAtLabel:
    case Fault::Sigterm:
    case Fault::AbsentAtStart:
    case Fault::Equipment:
        return k != Kind::Plc;
    default:
        return false;
    }
}

const char *faultName(Fault f)
{
    switch (f) {
    case Fault::Controller:
        return "controller disconnected and reconnected";
    case Fault::Printer:
        return "print queue stopped and started";
    case Fault::PrinterRejecting:
        return "print queue rejecting jobs for a while";
    case Fault::Database:
        return "database server restarted";
    case Fault::DatabaseAtLabel:
        return "database server restarted during a label";
    case Fault::Station:
        return "station killed (SIGKILL) and started";
    case Fault::StationAtLabel:
        return "station killed during a label and started";
    case Fault::LabelStamp:
        return "label use stamp failing for a while";
    case Fault::Sigterm:
        return "station stopped (SIGTERM) and started";
    case Fault::AbsentAtStart:
        return "station started with its equipment away";
    case Fault::Equipment:
        return "line's equipment away for a while";
    case Fault::RefusedAcknowledgement:
        return "PLC refusing an acknowledgement";
    case Fault::Failover:
        return "primary killed: failover";
    case Fault::Switchover:
        return "switchover";
    }
    return "";
}

// The name --fault-kinds knows a fault by.
const char *faultOption(Fault f)
{
    switch (f) {
    case Fault::Controller:
        return "controller";
    case Fault::Printer:
        return "printer-stopped";
    case Fault::PrinterRejecting:
        return "printer-rejecting";
    case Fault::Database:
        return "database";
    case Fault::DatabaseAtLabel:
        return "database-at-label";
    case Fault::Station:
        return "station";
    case Fault::StationAtLabel:
        return "station-at-label";
    case Fault::LabelStamp:
        return "label-stamp";
    case Fault::Sigterm:
        return "sigterm";
    case Fault::AbsentAtStart:
        return "absent-at-start";
    case Fault::Equipment:
        return "equipment";
    case Fault::RefusedAcknowledgement:
        return "refused-ack";
    case Fault::Failover:
        return "failover";
    case Fault::Switchover:
        return "switchover";
    }
    return "";
}

struct Injection
{
    Fault fault;
    int station;        // index
    int afterBoxes;     // of all stations together
    double seconds = 0; // how long the fault lasted (printer stopped, restart)
    const char *moment = "not injected: the boxes ran out first"; // else "", or at a label
    qint64 fromMs = -1; // when it began and ended (nowMs)
    qint64 toMs = -1;
    qint64 fromEpochMs = -1; // the same on the database's clock (epochMs)
    qint64 toEpochMs = -1;
    // a failover's or switchover's seconds until the new primary took writes
    double tookWritesSeconds = -1;
    bool stoppedUncleanly = false; // a station that SIGTERM did not end cleanly (see moment)
    std::string lastWords;         // and what it said last
};

// `count` faults of `allowed` at random moments of the run (each kind once first, in a random
// order), each on a station whose kind of line it can hit; the kinds no station can meet are
// left out.
std::vector<Injection> planFaults(std::mt19937 &random, std::vector<Fault> allowed, int count,
                                  const std::vector<Kind> &stationKinds, int totalBoxes)
{
    const auto stationsFor = [&](Fault f) {
        std::vector<int> k;
        for (int i = 0; i < int(stationKinds.size()); ++i) {
            if (appliesTo(f, stationKinds[size_t(i)]))
                k.push_back(i);
        }
        return k;
    };
    allowed.erase(std::remove_if(allowed.begin(), allowed.end(),
                                 [&](Fault f) { return stationsFor(f).empty(); }),
                  allowed.end());
    if (allowed.empty())
        return {};
    std::vector<Fault> kinds = allowed;
    std::shuffle(kinds.begin(), kinds.end(), random);
    std::uniform_int_distribution<int> kind(0, int(allowed.size()) - 1);
    // a fault lasts seconds while the boxes go on: the moments leave room for the last ones
    std::uniform_int_distribution<int> moment(std::max(1, totalBoxes / 20), totalBoxes * 6 / 10);
    std::vector<int> moments;
    for (int i = 0; i < count; ++i)
        moments.push_back(moment(random));
    std::sort(moments.begin(), moments.end());
    std::vector<Injection> plan;
    for (int i = 0; i < count; ++i) {
        const Fault f = i < int(kinds.size()) ? kinds[i] : allowed[size_t(kind(random))];
        const std::vector<int> stations = stationsFor(f);
        std::uniform_int_distribution<size_t> station(0, stations.size() - 1);
        Injection injection{};
        injection.fault = f;
        injection.station = stations[station(random)];
        injection.afterBoxes = moments[i];
        plan.push_back(injection);
    }
    // the moments are in order; the kinds were drawn apart from them
    return plan;
}

// `count` failovers and as many switchovers, in turns, spread over the phase's first 85% of
// boxes; none before the cluster settled after the last (see runPhase).
std::vector<Injection> planMoves(int count, int totalBoxes)
{
    std::vector<Injection> plan;
    for (int i = 0; i < 2 * count; ++i) {
        Injection move{};
        move.fault = i % 2 == 0 ? Fault::Failover : Fault::Switchover;
        move.afterBoxes = int(qlonglong(totalBoxes) * 85 * (i + 1) / (100 * (2 * count + 1)));
        plan.push_back(move);
    }
    return plan;
}

// Waits, up to 20 s, until `station` prints a label: a box newer than those whose label it
// owed when called, owed still and not failed, is one whose label is on its way to the
// printer (it is owed from the box's commit until its bytes went to the printer).
bool waitForLabel(const Station &station)
{
    Pg::Connection c = Pg::connect(fromEnvironment("KORVA_SOAK_ADMIN_CONNINFO"));
    const QByteArray name = station.name().toUtf8();
    const QByteArray newest = Pg::value(c.get(), SoakSql::Q_UltimaDevida, {name});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Pg::value(c.get(), SoakSql::Q_ImprimindoDepoisDe, {name, newest}) == "t")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Runs the shell command of the environment variable `name`; its output.
QByteArray runCommandOf(const char *name)
{
    return runProgram(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QString::fromLocal8Bit(fromEnvironment(name))});
}

// A failover or switchover by the command of `name`: it says when it began, after its wait for
// a standby to take over (so the move begins there), and when the new primary took writes.
void moveThePrimary(const char *name, Injection &move)
{
    static const QRegularExpression said(
        QStringLiteral("taking writes ([0-9.]+) s after .* began \\(at ([0-9.]+)\\)"));
    const QRegularExpressionMatch m = said.match(QString::fromLocal8Bit(runCommandOf(name)));
    if (!m.hasMatch())
        return;
    move.tookWritesSeconds = m.captured(1).toDouble();
    move.fromEpochMs = qint64(m.captured(2).toDouble() * 1000);
}

void restartDatabase()
{
    runCommandOf("KORVA_SOAK_DB_RESTART");
}

// Up again before the next fault: a station started while the database restarts ends at
// once, as it must, and the plant's service manager starts it again later.
// A "Torfresma" station listens for its controller again; the others are given two seconds.
void waitUntilUp(const Station &station)
{
    if (station.kind() != Kind::Torfresma) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return;
    }
    try {
        Controller probe(station.port(), ReconnectWaitMs);
    } catch (const std::exception &) {
        // it did not come back: the phase counts it as a station that ended by itself
    }
}

void restartStation(Station &station)
{
    station.kill();
    station.start();
    waitUntilUp(station);
}

// Asks the line's thread; a line that had finished its boxes is told in the table.
void ask(Line &line, Ask what, Injection &injection)
{
    if (!line.ask(what))
        injection.moment = "its line had finished, or its equipment was away";
}

void injectFault(Injection &injection, std::vector<std::unique_ptr<Station>> &stations,
                 std::vector<std::unique_ptr<Line>> &lines, std::mt19937 &random)
{
    const QString queue = QString::fromLocal8Bit(fromEnvironment("KORVA_SOAK_QUEUE"));
    Station &station = *stations[size_t(injection.station)];
    Line &line = *lines[size_t(injection.station)];
    std::uniform_int_distribution<int> seconds2to6(2000, 6000);
    switch (injection.fault) {
    case Fault::Controller:
        line.controller->drop();
        break;
    case Fault::Printer: {
        runProgram(QStringLiteral("cupsdisable"), {queue});
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds2to6(random)));
        runProgram(QStringLiteral("cupsenable"), {queue});
        break;
    }
    case Fault::PrinterRejecting: {
        runProgram(QStringLiteral("cupsreject"), {queue});
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds2to6(random)));
        runProgram(QStringLiteral("cupsaccept"), {queue});
        break;
    }
    case Fault::Database:
        restartDatabase();
        break;
    case Fault::DatabaseAtLabel:
        injection.moment =
            waitForLabel(station) ? "at a label" : "no label seen";
        restartDatabase();
        break;
    case Fault::Station: {
        // at any moment of a box, not just as the next one is sent
        std::uniform_int_distribution<int> ms(0, 1500);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms(random)));
        restartStation(station);
        break;
    }
    case Fault::StationAtLabel:
        injection.moment =
            waitForLabel(station) ? "at a label" : "no label seen";
        restartStation(station);
        break;
    case Fault::LabelStamp: {
        Pg::Connection c = Pg::connect(fromEnvironment("KORVA_SOAK_ADMIN_CONNINFO"));
        Pg::rows(c.get(), SoakSql::Q_FuncaoCarimboFalha);
        Pg::rows(c.get(), SoakSql::Q_CarimboFalha);
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds2to6(random)));
        Pg::rows(c.get(), SoakSql::Q_CarimboVolta);
        break;
    }
    case Fault::Sigterm:
        injection.moment = station.stop();
        injection.stoppedUncleanly = *injection.moment != '\0';
        if (injection.stoppedUncleanly)
            injection.lastWords = station.lastLines(15);
        station.start();
        waitUntilUp(station);
        break;
    case Fault::AbsentAtStart:
        injection.moment = station.stop();
        injection.stoppedUncleanly = *injection.moment != '\0';
        if (injection.stoppedUncleanly)
            injection.lastWords = station.lastLines(15);
        ask(line, Ask::TakeAwayWhole, injection);
        station.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds2to6(random)));
        ask(line, Ask::BringBack, injection);
        break;
    case Fault::Equipment:
        ask(line, Ask::TakeAwayOne, injection);
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds2to6(random)));
        ask(line, Ask::BringBack, injection);
        break;
    case Fault::RefusedAcknowledgement:
        ask(line, Ask::RefuseAcknowledgement, injection);
        break;
    case Fault::Failover:
        moveThePrimary("KORVA_SOAK_FAILOVER", injection);
        break;
    case Fault::Switchover:
        moveThePrimary("KORVA_SOAK_SWITCHOVER", injection);
        break;
    }
}

void inject(Injection &injection, std::vector<std::unique_ptr<Station>> &stations,
            std::vector<std::unique_ptr<Line>> &lines, std::mt19937 &random)
{
    QElapsedTimer timer;
    timer.start();
    injection.moment = "";
    // a station whose line has sent all its boxes gives way to one whose line still runs
    const auto running = [&](size_t k) { return lines[k]->done.load() < lines[k]->boxes; };
    if (!running(size_t(injection.station))) {
        for (size_t k = 0; k < stations.size(); ++k) {
            if (running(k) && appliesTo(injection.fault, stations[k]->kind())) {
                injection.station = int(k);
                break;
            }
        }
    }
    ++faultsActive;
    injection.fromMs = nowMs();
    injection.fromEpochMs = epochMs();
    try {
        injectFault(injection, stations, lines, random);
    } catch (...) {
        injection.toMs = nowMs();
        injection.toEpochMs = epochMs();
        lastFaultEndMs = injection.toMs;
        --faultsActive;
        throw;
    }
    injection.toMs = nowMs();
    injection.toEpochMs = epochMs();
    lastFaultEndMs = injection.toMs;
    --faultsActive;
    injection.seconds = timer.elapsed() / 1000.0;
}

// --- checks ---------------------------------------------------------------------------------

// The box number each captured label ends with (a fixed-width box label ends with it).
struct CapturedLabel
{
    QByteArray number; // the box number the label ends with
    qint64 epochMs;    // when the printer wrote it
};

std::vector<CapturedLabel> capturedLabels(const QDir &folder)
{
    static const QRegularExpression trailingNumber(QStringLiteral("(\\d{9})\\s*$"));
    std::vector<CapturedLabel> labels;
    for (const QString &name : folder.entryList({QStringLiteral("job-*.prn")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QRegularExpressionMatch m = trailingNumber.match(QString::fromLatin1(file.readAll()));
        labels.push_back({m.hasMatch() ? m.captured(1).toLatin1() : QByteArray("?") + name.toLatin1(),
                          QFileInfo(file).lastModified().toMSecsSinceEpoch()});
    }
    return labels;
}

// A station killed after the printer took a label but before the label's owed mark was cleared
// leaves a printed label owed: the box, presented again, gets it a second time. Nothing a
// station can do closes that moment (the printer and the database take no step together), so
// the first of a box's two labels (or the label of a box still owed), printed within a moment
// before its station was killed, is taken out of the captured ones and counted apart. The
// numbers left, and how many were taken out.
std::vector<QByteArray> labelsBeforeAKill(std::vector<CapturedLabel> labels,
                                          const std::set<QByteArray> &owed,
                                          const std::vector<Injection> &plan, qlonglong &excused)
{
    std::sort(labels.begin(), labels.end(),
              [](const CapturedLabel &a, const CapturedLabel &b) { return a.epochMs < b.epochMs; });
    std::map<QByteArray, int> times, seen;
    for (const CapturedLabel &l : labels)
        ++times[l.number];
    std::vector<QByteArray> numbers;
    excused = 0;
    for (const CapturedLabel &l : labels) {
        const bool first =
            seen[l.number]++ == 0 && (times[l.number] > 1 || owed.count(l.number) > 0);
        const bool beforeAKill = std::any_of(plan.begin(), plan.end(), [&](const Injection &i) {
            return (i.fault == Fault::Station || i.fault == Fault::StationAtLabel) &&
                   i.fromEpochMs >= 0 && l.epochMs <= i.fromEpochMs + 200 &&
                   l.epochMs >= i.fromEpochMs - 1000;
        });
        if (first && beforeAKill) {
            ++excused;
            continue;
        }
        numbers.push_back(l.number);
    }
    return numbers;
}

void removeCapturedLabels(const QDir &folder)
{
    for (const QString &name : folder.entryList({QStringLiteral("job-*")}, QDir::Files))
        QFile::remove(folder.filePath(name));
}

// Waits until the print queue has printed every job (it is started again first): the
// capture takes fewer labels a second than stations with a short label pause send.
void waitForPrinter(const QString &queue)
{
    runProgram(QStringLiteral("cupsenable"), {queue});
    runProgram(QStringLiteral("cupsaccept"), {queue});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(60);
    while (
        !runProgram(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}).trimmed().isEmpty()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the print queue did not empty in 60 minutes");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

struct Check
{
    std::string what;
    qlonglong value;
    bool mustBeZero; // else it is a figure
};

// --- failovers and switchovers ---------------------------------------------------------------

// What a failover or a switchover cost the lines.
struct MoveCost
{
    double gapSeconds = 0; // the recording gap
    int refused = 0;       // "Torfresma" boxes answered "400" for a cause not their own
    int lost = 0;          // and those whose answer never came
};

// `recorded`: when each box of the phase was recorded (epochMs, in order). The recording gap is
// the longest time between two boxes in a row, from the last box recorded before the move
// began to the first one after it ended; the refused boxes are those answered from its
// beginning to the end of that gap or of the move, whichever came later. A sample's "400"
// (ERROR_0020) is the box's own and comes at any time.
MoveCost costOf(const Injection &move, const std::vector<qint64> &recorded,
                const std::vector<std::unique_ptr<Line>> &lines)
{
    MoveCost cost;
    auto t = std::upper_bound(recorded.begin(), recorded.end(), move.fromEpochMs);
    qint64 previous = t == recorded.begin() ? move.fromEpochMs : *(t - 1);
    qint64 gap = 0;
    qint64 until = move.toEpochMs;
    for (; t != recorded.end(); ++t) {
        if (*t - previous > gap) {
            gap = *t - previous;
            until = std::max(move.toEpochMs, *t);
        }
        previous = *t;
        if (*t > move.toEpochMs)
            break;
    }
    cost.gapSeconds = gap / 1000.0;
    for (const auto &line : lines) {
        for (size_t i = 0; i < line->answeredAt.size(); ++i) {
            if (line->answeredAt[i] < move.fromEpochMs || line->answeredAt[i] > until)
                continue;
            const QByteArray &a = line->answers[i];
            cost.lost += a == Lost ? 1 : 0;
            cost.refused += a.startsWith("400") && !a.startsWith("400: ERROR_0020") ? 1 : 0;
        }
    }
    return cost;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The per-box times of the "Torfresma" lines (reading sent to answer), in ms: median and p90.
std::pair<double, double> boxTimes(const std::vector<std::unique_ptr<Line>> &lines)
{
    std::vector<double> ms;
    for (const auto &line : lines)
        ms.insert(ms.end(), line->boxMs.begin(), line->boxMs.end());
    if (ms.empty())
        return {0, 0};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

// The table of a phase's failovers and switchovers, and their medians and maxima.
void printMoves(const std::vector<Injection> &plan, const std::vector<MoveCost> &costs)
{
    std::printf("%-26s %10s %13s %8s %12s %6s\n", "moved", "after boxes", "writes after s", "gap s",
                "\"400\" refused", "lost");
    for (size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].fromMs < 0)
            continue;
        std::printf("%-26s %10d %13.1f %8.2f %12d %6d\n", faultName(plan[i].fault),
                    plan[i].afterBoxes, plan[i].tookWritesSeconds, costs[i].gapSeconds,
                    costs[i].refused, costs[i].lost);
    }
    for (const Fault kind : {Fault::Failover, Fault::Switchover}) {
        std::vector<double> gaps;
        int refused = 0, lost = 0;
        for (size_t i = 0; i < plan.size(); ++i) {
            if (plan[i].fault != kind || plan[i].fromMs < 0)
                continue;
            gaps.push_back(costs[i].gapSeconds);
            refused += costs[i].refused;
            lost += costs[i].lost;
        }
        if (gaps.empty())
            continue;
        std::printf("%s: %zu, recording gap median %.2f s, max %.2f s; \"400\" refused %d, "
                    "answers lost %d\n",
                    faultOption(kind), gaps.size(), median(gaps),
                    *std::max_element(gaps.begin(), gaps.end()), refused, lost);
    }
}

// --- one phase ------------------------------------------------------------------------------

struct Phase
{
    std::string name;
    int faults;
    std::vector<Fault> kinds; // of the faults
    bool restarts;            // the stations restart their reading thread within the phase
    int moves = 0;            // failovers, and as many switchovers, instead of faults
};

// Whether each station said, as its reading thread started after the boxes, the labels it
// owes: the stations whose word differs from the database's (a station that did not start
// its thread twice within a minute says nothing).
qlonglong owedNotReported(Pg::Connection &admin, std::vector<std::unique_ptr<Station>> &stations)
{
    std::vector<int> from;
    for (auto &station : stations)
        from.push_back(station->restarts());
    qlonglong wrong = 0;
    for (size_t k = 0; k < stations.size(); ++k) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (stations[k]->restarts() < from[k] + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const QByteArray owed =
            Pg::value(admin.get(), SoakSql::Q_DevidasDaEstacao, {stations[k]->name().toUtf8()});
        if (stations[k]->owedReported() != owed.toInt())
            ++wrong;
    }
    return wrong;
}

// The boxes whose label is owed, presented again as the line presents a box again: each line's
// controller sends their readings, and the station prints each such label once. Their
// pre-labels, and how many were answered other than "200".
std::vector<qlonglong> presentOwedAgain(Pg::Connection &admin,
                                        std::vector<std::unique_ptr<Line>> &lines,
                                        qlonglong &notRecorded, std::map<QByteArray, int> &answers)
{
    std::vector<qlonglong> presented;
    for (auto &line : lines) {
        if (!line->controller)
            continue; // a line without answers brings no box back
        std::vector<qlonglong> ids;
        for (int i = 0; i < int(line->answers.size()); ++i)
            ids.push_back(line->firstPreLabel + i);
        for (const Pg::Row &row :
             Pg::rows(admin.get(), SoakSql::Q_PreEtiquetasDevidas, {arrayText(ids)})) {
            const int i = int(row.value(0).toLongLong() - line->firstPreLabel);
            if (i < 0 || i >= line->boxes)
                continue;
            takeLate(*line);
            const QByteArray answer = deliver(*line->controller, boxReading(*line, i), *line);
            notRecorded += answer == "200" || answer == QByteArray("200") + Resent ? 0 : 1;
            ++answers["presented again: " + answer.left(40)];
            presented.push_back(line->firstPreLabel + i);
        }
        takeLate(*line);
    }
    return presented;
}

bool runPhase(const Phase &phase, Pg::Connection &admin,
              std::vector<std::unique_ptr<Station>> &stations, int boxes, std::mt19937 &random)
{
    const QString queue = QString::fromLocal8Bit(fromEnvironment("KORVA_SOAK_QUEUE"));
    const QDir labels(QString::fromLocal8Bit(fromEnvironment("KORVA_SOAK_LABELS")));
    removeCapturedLabels(labels);

    std::vector<std::unique_ptr<Line>> lines;
    for (auto &station : stations) {
        auto line = std::make_unique<Line>();
        line->station = station.get();
        line->boxes = boxesOf(station->kind(), boxes);
        // the pre-labels of each station lie in a range of their own; 10 digits in a reading
        line->firstPreLabel =
            Pg::value(admin.get(), BenchSql::Q_InserePreEtiquetas,
                      {number(8000000000LL + qlonglong(station->line() - FirstLine) * 100000000LL),
                       number(station->line()), number(ProductSequence), number(line->boxes)})
                .toLongLong();
        if (station->kind() == Kind::Torfresma)
            line->controller =
                std::make_unique<Controller>(station->port(), ReconnectWaitMs, AnswerWaitMs);
        if (station->kind() == Kind::Aplipack) {
            std::vector<qlonglong> ids;
            std::vector<QByteArray> alphas;
            for (int i = 0; i < line->boxes; ++i) {
                ids.push_back(line->firstPreLabel + i);
                alphas.push_back(alphaId(*station, ids.back()));
            }
            Pg::rows(admin.get(), SoakSql::Q_AlfasDasPreEtiquetas, {arrayText(ids), arrayText(alphas)});
        }
        lines.push_back(std::move(line));
    }
    int total = 0;
    std::vector<Kind> kinds;
    for (auto &line : lines) {
        total += line->boxes;
        kinds.push_back(line->station->kind());
    }
    std::vector<Injection> plan = phase.moves > 0
                                      ? planMoves(phase.moves, total)
                                      : planFaults(random, phase.kinds, phase.faults, kinds, total);

    std::vector<int> restartsBefore;
    for (auto &station : stations)
        restartsBefore.push_back(station->restarts());

    QElapsedTimer timer;
    timer.start();
    // QThreads: a PLC's simulator is a process, which needs its thread's events
    std::vector<std::unique_ptr<QThread>> threads;
    for (auto &line : lines) {
        threads.emplace_back(QThread::create([&line] { runLine(*line); }));
        threads.back()->start();
    }
    const auto doneSoFar = [&] {
        int done = 0;
        for (auto &line : lines)
            done += line->done.load();
        return done;
    };
    const auto allFinished = [&] {
        for (auto &line : lines) {
            if (line->done.load() < line->boxes && line->failure.empty())
                return false;
        }
        return true;
    };
    size_t next = 0;
    int stationEnded = 0;
    while (!allFinished()) {
        // a failover or switchover only after boxes were recorded since the last one
        const bool settled =
            phase.moves == 0 || next == 0 || nowMs() >= plan[next - 1].toMs + SettleMs;
        if (next < plan.size() && doneSoFar() >= plan[next].afterBoxes && settled) {
            inject(plan[next], stations, lines, random);
            ++next;
            continue;
        }
        for (auto &station : stations) {
            if (station->ended()) { // a station must keep running: count it, start it again
                ++stationEnded;
                station->start();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto &t : threads)
        t->wait();
    const double seconds = timer.elapsed() / 1000.0;
    const qlonglong notInjected = qlonglong(plan.size() - next);
    waitForPrinter(queue);
    // a database restart may have ended the administrator's connection
    admin = Pg::connect(fromEnvironment("KORVA_SOAK_ADMIN_CONNINFO"));
    for (auto &line : lines)
        takeLate(*line);
    const qlonglong owedAfterBoxes = [&] {
        qlonglong n = 0;
        for (auto &station : stations)
            n += Pg::value(admin.get(), SoakSql::Q_DevidasDaEstacao, {station->name().toUtf8()})
                     .toLongLong();
        return n;
    }();
    std::vector<QByteArray> names;
    for (auto &station : stations)
        names.push_back(station->name().toUtf8());
    const std::vector<Pg::Row> owedWhy =
        Pg::rows(admin.get(), SoakSql::Q_DevidasPorMotivo, {arrayText(names)});
    const qlonglong notReported = phase.restarts ? owedNotReported(admin, stations) : 0;
    qlonglong presentedNotRecorded = 0;
    std::map<QByteArray, int> presentedAnswers;
    const std::vector<qlonglong> presented =
        presentOwedAgain(admin, lines, presentedNotRecorded, presentedAnswers);
    waitForPrinter(queue);

    // what the controllers were told
    std::vector<qlonglong> ids;
    std::vector<QByteArray> answers;
    std::map<QByteArray, int> byAnswer;
    int resent = 0;
    std::vector<qlonglong> firsts, lasts;
    std::string controllerFailure;
    // what the lines without answers presented: their boxes, weights, and whether a fault
    // that hit them may have left them without a row
    std::vector<qlonglong> presentedIds;
    std::vector<qlonglong> presentedGrams;
    std::vector<QByteArray> mayBeLost;
    std::map<QByteArray, int> presentedByKind;
    for (auto &line : lines) {
        for (const Presentation &p : line->presentations) {
            const SoakBox box = soakBox(*line, p.box);
            ids.push_back(box.preLabel);
            answers.push_back("sem resposta");
            presentedIds.push_back(box.preLabel);
            presentedGrams.push_back(box.grams);
            const Kind kind = line->station->kind();
            const bool excused =
                std::any_of(plan.begin(), plan.end(), [&](const Injection &i) {
                    const bool global = i.fault == Fault::Database ||
                                        i.fault == Fault::DatabaseAtLabel ||
                                        i.fault == Fault::Failover || i.fault == Fault::Switchover;
                    return i.fromMs >= 0 && mayLoseBox(i.fault, kind) &&
                           (global || stations[size_t(i.station)].get() == line->station) &&
                           i.fromMs <= p.toMs && i.toMs + 1000 >= p.fromMs;
                });
            mayBeLost.push_back(excused ? "t" : "f");
            ++presentedByKind[QByteArray("presented on a line of kind ") + kindName(kind)];
        }
        for (size_t i = 0; i < line->answers.size(); ++i) {
            ids.push_back(line->firstPreLabel + qlonglong(i));
            answers.push_back(line->answers[i]);
            // "400: ERROR_0020", "200 + 400: ERROR_9992"
            const QByteArray &a = line->answers[i];
            const QByteArray key = a.startsWith("200 + ") ? a.left(6 + 15) : a.left(15);
            ++byAnswer[key];
        }
        resent += line->resent.load();
        firsts.push_back(line->firstPreLabel);
        lasts.push_back(line->firstPreLabel + line->boxes - 1);
        if (controllerFailure.empty())
            controllerFailure = line->failure;
    }
    qlonglong printedBeforeAKill = 0;
    std::set<QByteArray> owed;
    for (const Pg::Row &row : Pg::rows(admin.get(), SoakSql::Q_NumerosDevidos))
        owed.insert(row.at(0));
    const std::vector<QByteArray> captured =
        labelsBeforeAKill(capturedLabels(labels), owed, plan, printedBeforeAKill);
    const Pg::Row r =
        Pg::rows(admin.get(), SoakSql::Q_VerificaRespostas,
                 {arrayText(ids), arrayText(answers), arrayText(captured), arrayText(presented)})
            .at(0);
    const Pg::Row lots =
        Pg::rows(admin.get(), BenchSql::Q_Verificacoes, {arrayText(firsts), arrayText(lasts)})
            .at(0);
    const Pg::Row shown = Pg::rows(admin.get(), SoakSql::Q_VerificaApresentadas,
                                   {arrayText(presentedIds), arrayText(presentedGrams),
                                    arrayText(mayBeLost)})
                              .at(0);
    // the first boxes left without a row that no fault excuses, to look for in the stations'
    // output
    std::vector<std::string> unexcused;
    {
        std::vector<qlonglong> strict;
        for (size_t i = 0; i < presentedIds.size(); ++i) {
            if (mayBeLost[i] == "f")
                strict.push_back(presentedIds[i]);
        }
        for (const Pg::Row &row : Pg::rows(admin.get(), SoakSql::Q_SemLinha, {arrayText(strict)})) {
            const qlonglong id = row.value(0).toLongLong();
            for (auto &line : lines) {
                const qlonglong i = id - line->firstPreLabel;
                if (line->controller || i < 0 || i >= qlonglong(line->presentations.size()) ||
                    unexcused.size() >= 10)
                    continue;
                const Presentation &p = line->presentations[size_t(i)];
                unexcused.push_back(line->station->name().toStdString() + " box " +
                                    std::to_string(id) + " presented at " +
                                    p.at.toString(QStringLiteral("HH:mm:ss.zzz")).toStdString());
            }
        }
    }
    qlonglong uncleanStops = 0;
    for (const Injection &i : plan)
        uncleanStops += i.stoppedUncleanly ? 1 : 0;
    std::vector<MoveCost> moveCosts;
    if (phase.moves > 0) {
        std::vector<qint64> recorded;
        for (const Pg::Row &row : Pg::rows(admin.get(), SoakSql::Q_MomentosDasCaixas, {arrayText(ids)}))
            recorded.push_back(row.value(0).toLongLong());
        for (const Injection &move : plan)
            moveCosts.push_back(costOf(move, recorded, lines));
    }
    const auto v = [](const Pg::Row &row, int i) { return row.value(i).toLongLong(); };
    qlonglong restarts = 0;
    qlonglong withoutRestart = 0;
    for (size_t k = 0; k < stations.size(); ++k) {
        const int n = stations[k]->restarts() - restartsBefore[k];
        restarts += n;
        withoutRestart += n == 0 ? 1 : 0;
    }

    std::vector<Check> checks = {
        {"boxes sent by controllers that wait for an answer", qlonglong(ids.size() - presentedIds.size()), false},
        {phase.moves > 0 ? "failovers and switchovers not made (the boxes ran out first)"
                         : "faults not injected (the boxes ran out first)",
         notInjected, phase.moves > 0},
        {"readings sent again after a lost answer", resent, false},
        {"answers lost (no answer after the reading was sent again)", v(r, 7), false},
        {"  of those recorded", v(r, 8), false},
        {"  of those refused (an error row, no box)", v(r, 9), false},
        {"  of those leaving no row", v(r, 10), false},
        {"labels captured", v(r, 12) + printedBeforeAKill, false},
        {"  of those printed just before their station was killed (not counted below)",
         printedBeforeAKill, false},
        {"separation lots", v(lots, 1), false},
        {"box numbers used twice", v(lots, 0), true},
        {"\"200\" without exactly one production row with its box", v(r, 0), true},
        {"\"200\" without exactly one box row", v(r, 1), true},
        {"\"200\" without exactly one label (owed labels apart)", v(r, 2), true},
        {"boxes recorded, label not owed, without exactly one label", v(r, 3), true},
        {"boxes recorded with two labels or more", v(r, 14), true},
        {"owed labels whose box has a label", v(r, 15), true},
        {"pre-labels with two boxes", v(r, 4), true},
        {"boxes recorded and answered with an error", v(r, 5), true},
        {"boxes recorded with an error row", v(r, 6), true},
        {"labels of no box sent", v(r, 11), true},
        {"labels owed when the boxes were done", owedAfterBoxes, false},
        {"stations that did not report their owed labels at a start",
         phase.restarts ? notReported : 0, phase.restarts},
        {"owed boxes presented again", qlonglong(presented.size()), false},
        {"  of those not answered \"200\"", presentedNotRecorded, true},
        {"  of those still owed or without exactly one label", v(r, 16), true},
        {"labels owed at the end (not set aside)", v(r, 13), false},
        {"boxes presented by lines without answers", qlonglong(presentedIds.size()), false},
        {"  of those refused (an error row, no box)", v(shown, 4), false},
        {"  of those without a row, a fault at hand that can lose them", v(shown, 1), false},
        {"  of those without a row, no fault that can lose them", v(shown, 0), true},
        {"  of those with two rows or more", v(shown, 2), true},
        {"  of those recorded with a weight not their own", v(shown, 3), true},
        {"stations that SIGTERM did not end at once with exit code 0", uncleanStops, true},
        {"lots whose weight is not the sum of their boxes", v(lots, 2), true},
        {"lots more than one box over their limit (no sample due)", v(lots, 3) - v(lots, 5), true},
        {"lots with fewer samples than due", v(lots, 6), true},
        {"lots with more samples than due", v(lots, 7), true},
        {"label sequences twice in a lot", v(lots, 8), true},
        {"lots out of order", v(lots, 9), true},
        {"periodic restarts of the reading thread", restarts, false},
        {"stations without a periodic restart", phase.restarts ? withoutRestart : 0,
         phase.restarts},
        {"stations that ended by themselves", stationEnded, true},
        {"controllers that failed", controllerFailure.empty() ? 0 : 1, true},
    };

    std::printf("\n== %s: %zu stations x %d boxes in %.0f s (%.1f boxes/s)\n", phase.name.c_str(),
                stations.size(), boxes, seconds, seconds > 0 ? ids.size() / seconds : 0.0);
    if (const auto [p50, p90] = boxTimes(lines); p50 > 0)
        std::printf("per-box time, reading to answer (\"Torfresma\"): median %.1f ms, p90 %.1f ms\n",
                    p50, p90);
    if (phase.moves > 0)
        printMoves(plan, moveCosts);
    if (!plan.empty() && phase.moves == 0) {
        std::printf("%-44s %8s %12s %9s  %s\n", "injected", "station", "after boxes", "lasted s",
                    "moment");
        for (const Injection &i : plan)
            std::printf("%-44s %8s %12d %9.1f  %s\n", faultName(i.fault),
                        stations[size_t(i.station)]->name().toUtf8().constData(), i.afterBoxes,
                        i.seconds, i.moment);
    }
    std::printf("%-62s %8s\n", "answers", "boxes");
    for (const auto &[answer, count] : byAnswer)
        std::printf("%-62s %8d\n", answer.constData(), count);
    for (const auto &[answer, count] : presentedAnswers)
        std::printf("%-62s %8d\n", answer.constData(), count);
    for (const auto &[kind, count] : presentedByKind)
        std::printf("%-62s %8d\n", kind.constData(), count);
    if (!owedWhy.empty())
        std::printf("%-62s %8s\n", "labels owed when the boxes were done, why", "boxes");
    for (const Pg::Row &why : owedWhy)
        std::printf("%-62s %8s\n", why.value(0).constData(), why.value(1).constData());
    bool ok = true;
    std::printf("%-62s %8s %6s\n", "checked", "count", "");
    for (const Check &c : checks) {
        const bool failed = c.mustBeZero && c.value != 0;
        ok = ok && !failed;
        std::printf("%-62s %8lld %6s\n", c.what.c_str(), c.value,
                    c.mustBeZero ? (failed ? "FAIL" : "ok") : "");
    }
    if (!controllerFailure.empty())
        std::printf("controller failure: %s\n", controllerFailure.c_str());
    for (const std::string &box : unexcused)
        std::printf("without a row: %s\n", box.c_str());
    for (const Injection &i : plan) {
        if (i.stoppedUncleanly)
            std::printf("%s, %s; its output ended with:\n%s",
                        stations[size_t(i.station)]->name().toUtf8().constData(), i.moment,
                        i.lastWords.c_str());
    }
    std::fflush(stdout);
    return ok;
}

struct Options
{
    int stations = 8;
    int boxes = 2000;
    int faults = 12;
    unsigned seed = 0;
    int labelPauseMs = 20;
    int restartEverySeconds = 1;
    int failovers = 5;
    QStringList phases{QStringLiteral("clean"), QStringLiteral("faults")};
    std::vector<Fault> faultKinds{std::begin(AllFaults), std::end(AllFaults)};
    std::vector<Kind> kinds{std::begin(AllKinds), std::end(AllKinds)};
};

// A list of names ("a,b") as the values `nameOf` gives them names, of `all`.
template <typename T, size_t N>
std::vector<T> parseNames(const QString &value, const T (&all)[N], const char *(*nameOf)(T),
                          const char *option)
{
    std::vector<T> picked;
    for (const QString &name : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto v = std::find_if(std::begin(all), std::end(all),
                                    [&](T v) { return name == QLatin1String(nameOf(v)); });
        if (v == std::end(all))
            throw std::runtime_error(std::string(option) + ": unknown " + name.toStdString());
        picked.push_back(*v);
    }
    if (picked.empty())
        throw std::runtime_error(std::string(option) + " names nothing");
    return picked;
}

Options parse(const QStringList &args)
{
    Options o;
    o.seed = unsigned(std::random_device{}());
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &name = args[i];
        const QString &value = args[i + 1];
        if (name == QLatin1String("--stations"))
            o.stations = std::clamp(value.toInt(), 1, 64);
        else if (name == QLatin1String("--boxes"))
            o.boxes = std::max(1, value.toInt());
        else if (name == QLatin1String("--faults"))
            o.faults = std::max(0, value.toInt());
        else if (name == QLatin1String("--seed"))
            o.seed = value.toUInt();
        else if (name == QLatin1String("--label-pause-ms"))
            o.labelPauseMs = std::max(0, value.toInt());
        else if (name == QLatin1String("--restart-every"))
            o.restartEverySeconds = std::max(0, value.toInt());
        else if (name == QLatin1String("--fault-kinds"))
            o.faultKinds = parseNames(value, AllFaults, faultOption, "--fault-kinds");
        else if (name == QLatin1String("--kinds"))
            o.kinds = parseNames(value, AllKinds, kindName, "--kinds");
        else if (name == QLatin1String("--failovers"))
            o.failovers = std::max(1, value.toInt());
        else if (name == QLatin1String("--phases"))
            o.phases = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else
            throw std::runtime_error("unknown option " + name.toStdString());
    }
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, stopStationsAndExit);
    std::signal(SIGTERM, stopStationsAndExit);
    std::signal(SIGSEGV, stopStationsAndExit); // no station outlives a soak that failed
    std::signal(SIGABRT, stopStationsAndExit);
    try {
        const Options o = parse(app.arguments());
        QStringList kinds;
        for (int k = 0; k < o.stations; ++k)
            kinds << QLatin1String(kindName(o.kinds[size_t(k) % o.kinds.size()]));
        std::printf("soak: %d stations (%s) x %d boxes, phases %s, %d faults, %d failovers and "
                    "switchovers each, seed %u, label pause %d ms, restart every %d s\n",
                    o.stations, qPrintable(kinds.join(QLatin1Char(','))), o.boxes,
                    qPrintable(o.phases.join(QLatin1Char(','))), o.faults, o.failovers, o.seed,
                    o.labelPauseMs, o.restartEverySeconds);
        std::fflush(stdout);
        std::mt19937 random(o.seed);
        Pg::Connection admin = Pg::connect(fromEnvironment("KORVA_SOAK_ADMIN_CONNINFO"));

        std::vector<std::unique_ptr<Station>> stations;
        std::vector<qlonglong> ports;
        std::vector<QByteArray> kindNames;
        for (int k = 1; k <= o.stations; ++k) {
            const Kind kind = o.kinds[size_t(k - 1) % o.kinds.size()];
            ports.push_back(Controller::freePort());
            kindNames.push_back(kindName(kind));
            stations.push_back(std::make_unique<Station>(k, kind, quint16(ports.back()),
                                                         o.labelPauseMs, o.restartEverySeconds));
        }
        const QByteArray count = number(o.stations);
        Pg::rows(admin.get(), SoakSql::Q_InsereLinhas, {arrayText(ports), arrayText(kindNames)});
        for (const char *sql :
             {SoakSql::Q_InsereUsuariosLinhas, SoakSql::Q_InsereOrdens, SoakSql::Q_InsereItens,
              SoakSql::Q_InsereParametrosEstacoes, SoakSql::Q_InsereBalancasEstacoes})
            Pg::rows(admin.get(), sql, {count});
        for (auto &station : stations) {
            const QByteArray name = station->name().toUtf8();
            if (station->kind() == Kind::Reader)
                Pg::rows(admin.get(), SoakSql::Q_LeitorBalancaDaEstacao,
                         {name, station->readerPath().toUtf8(), station->scalePath().toUtf8()});
            if (station->kind() == Kind::Plc)
                Pg::rows(admin.get(), SoakSql::Q_PlcDaEstacao,
                         {name, "opc.tcp://127.0.0.1:" + number(station->port()),
                          station->plcTags().toUtf8()});
        }
        for (auto &station : stations)
            station->start();

        bool ok = true;
        for (const QString &name : o.phases) {
            const bool faults = name == QLatin1String("faults");
            const bool failover = name == QLatin1String("failover");
            if (!faults && !failover && name != QLatin1String("clean"))
                throw std::runtime_error("unknown phase " + name.toStdString());
            ok = runPhase({name.toStdString(), faults ? o.faults : 0, o.faultKinds,
                           o.restartEverySeconds > 0, failover ? o.failovers : 0},
                          admin, stations, o.boxes, random) &&
                 ok;
        }
        for (auto &station : stations)
            station->stop();
        std::printf("\nsoak: %s (seed %u)\n", ok ? "every check passed" : "a check FAILED", o.seed);
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "soak: %s\n", e.what());
        return 2;
    }
}
