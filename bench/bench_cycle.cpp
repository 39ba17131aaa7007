// The box cycle of "Torfresma" stations, measured from the controller's side: each station is
// a process of its own (the TF_ProducaoAutomatizada screen, its reading thread and its own
// connection), and a controller sends it a box's reading and waits for the answer before the
// next box, blocked on its socket. Labels are printed to the demo's queue, without the
// printer's pause after a label (a printer's time, not the cycle's).
//
// It reports, in one table:
//   - one station on line 3 (product 2002, separation lots of 1000 kg with sampling) on a
//     fresh day and with 10,000 and 50,000 rows of the day already recorded: per-box time
//     from reading to answer (median, p90 and their ratio to the fresh day, p99), statements
//     per recorded box, the station process's CPU and its database backend's CPU per box,
//     and the cycle's time against the bare round trips of its statements; and the fresh day
//     once more through a backend as it starts (see StationProcess::main);
//   - the same for line 1 (product 1001, no separation);
//   - boxes per second of 1, 2, 4 and 8 stations recording the same product on the same date,
//     with the checks such stations must never break.
// The days are databases of their own, each with the same earlier days, and the single
// stations' boxes go to them in turns of a few boxes, so a change of the machine's load (two
// cores, shared with other work) falls on all of them alike.
//
//   bench_cycle [--boxes N]   N boxes per station and measurement (default 300)
//
// `./run bench` builds the benchmark's database (KORVA_BENCH_ADMIN_CONNINFO: the cluster's
// administrator on it; KORVA_BENCH_CONNINFO: the station's login) from the schema and the
// demo plant on every run; the benchmark fills it, copies it for the other days and leaves
// them for a look. The station database is never touched.
#include "BenchDays.h"
#include "BenchSql.h"
#include "BenchSummary.h"
#include "Controller.h"
#include "Pg.h"
#include "StationProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int warmUpBoxes = 10;    // per station, before anything is measured
constexpr int boxesPerTurn = 20;   // the single station's turn on one day
constexpr int probesPerTurn = 100; // round trips of the trivial statement after each turn
constexpr int stationCounts[] = {1, 2, 4, 8};
// The earlier days every day's database holds: a fresh day of a plant has its tables full of
// earlier days, and the statistics the planner reads are those of such tables.
constexpr int historyDays = 5;
constexpr int rowsPerHistoryDay = 10000;

// A line the benchmark drives, the product it sends and the order item that product goes to.
struct Line
{
    int id;
    int productSequence;
    const char *productCode; // as the controller sends it
    int item;
};
constexpr Line separationLine{3, 4, "000002002", 2012}; // export order, lots with sampling
constexpr Line plainLine{1, 1, "000001001", 1011};      // domestic order, no separation

QByteArray fromEnvironment(const char *name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        throw std::runtime_error(std::string(name) + " is not set (run it through ./run bench)");
    return value;
}

// The pre-labels the benchmark sends on a line take ids from here (the demo plant's lie
// below), 99 million of them; the filled days' lie above, a million for each day.
qlonglong preLabelBase(const Line &line)
{
    return line.id * 1000000000LL + 500000;
}

qlonglong fillerPreLabelBase(const Line &line, int daysAgo)
{
    return line.id * 1000000000LL + 100000001 + daysAgo * 1000000LL;
}

QByteArray reading(const Line &line, qlonglong preLabel, int i)
{
    // 1 to 9 pieces; 20.40 to 20.95 kg gross: with the box's 0.6 kg (0.8 kg on line 1)
    // inside both products' weight bands
    return Controller::reading(line.productCode, preLabel, 1 + i % 9, 20400 + (i * 50) % 600);
}

QByteArray number(qlonglong n)
{
    return QByteArray::number(n);
}

// --- one day: a database of its own ---------------------------------------------------

struct Day
{
    QByteArray database;
    int rows = 0; // rows of the day filled in before the stations run
    Pg::Connection admin;
};

void setLinePort(const Day &day, const Line &line, quint16 port)
{
    Pg::rows(day.admin.get(), BenchSql::Q_PortaLinha, {number(port), number(line.id)});
}

// Fresh pre-labels of the line's product; the first one's id.
qlonglong insertPreLabels(const Day &day, const Line &line, int count)
{
    return Pg::value(day.admin.get(), BenchSql::Q_InserePreEtiquetas,
                     {number(preLabelBase(line)), number(line.id), number(line.productSequence),
                      number(count)})
        .toLongLong();
}

// `rows` rows of the day `daysAgo` days before today on line 3, each day's pre-labels in a
// range of their own above the benchmark's.
void fillDay(PGconn *admin, int rows, int daysAgo)
{
    const Line &line = separationLine;
    BenchDays::fillDay(admin, rows, line.item, daysAgo, fillerPreLabelBase(line, daysAgo));
}

// A station on `line` of `day`, listening on a port of its own, and its controller.
struct Station
{
    std::unique_ptr<StationProcess> process;
    std::unique_ptr<Controller> controller;

    Station(const Day &day, const Line &line,
            StationProcess::Backend backend = StationProcess::Backend::Grown)
    {
        const quint16 port = Controller::freePort();
        setLinePort(day, line, port);
        process = std::make_unique<StationProcess>(QCoreApplication::applicationFilePath(),
                                                   day.database, line.id, backend);
        controller = std::make_unique<Controller>(port, 20000);
    }
};

// --- measuring ------------------------------------------------------------------------

struct Box
{
    qint64 ns = 0;
    bool recorded = false;
    qint64 statements = 0;
    qint64 cpuUs = 0;
    qint64 backendCpuUs = -1;
};

struct Boxes
{
    std::vector<Box> boxes;
    QByteArray unexpected; // the first answer that is neither a recorded box nor a sample
    int unexpectedCount = 0;

    void note(const Controller::Answer &answer)
    {
        if (answer.text == Controller::recorded() || answer.text.startsWith("400: ERROR_0020"))
            return;
        if (unexpected.isEmpty())
            unexpected = answer.text;
        ++unexpectedCount;
    }
};

// Sends boxes [from, from + count) of the pre-labels from `firstPreLabel`, each after the
// answer to the one before. With `out`, the boxes are kept; with `marked` too, the station's
// figures are read after each (its own statements and CPU come with the box they follow).
void send(Station &station, const Line &line, qlonglong firstPreLabel, int from, int count,
          Boxes *out = nullptr, bool marked = false)
{
    StationProcess::Mark last;
    if (marked)
        last = station.process->mark();
    for (int i = from; i < from + count; ++i) {
        const Controller::Answer answer =
            station.controller->send(reading(line, firstPreLabel + i, i));
        if (!out)
            continue;
        Box box;
        box.ns = answer.ns;
        box.recorded = answer.text == Controller::recorded();
        if (marked) {
            const StationProcess::Mark now = station.process->mark();
            box.statements = now.statements - last.statements;
            box.cpuUs = now.cpuUs - last.cpuUs;
            if (now.backendCpuUs >= 0 && last.backendCpuUs >= 0)
                box.backendCpuUs = now.backendCpuUs - last.backendCpuUs;
            last = now;
        }
        out->boxes.push_back(box);
        out->note(answer);
    }
}

double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // nearest rank
    const size_t rank = size_t(std::max(1.0, std::ceil(p * double(values.size()))));
    return double(values[rank - 1]);
}

struct Summary
{
    int boxes = 0;
    int recorded = 0;
    double medianMs = 0;
    double p90Ms = 0;
    double p99Ms = 0;
    double totalMs = 0;
    qint64 statements = 0;
    double statementsPerRecorded = 0;
    double cpuMsPerBox = 0;
    double backendCpuMsPerBox = -1; // -1: the backend's figures could not be read
};

Summary summarize(const Boxes &in)
{
    Summary s;
    std::vector<qint64> ns;
    qint64 recordedStatements = 0, cpuUs = 0, backendUs = 0;
    bool backendKnown = true;
    for (const Box &b : in.boxes) {
        ns.push_back(b.ns);
        s.totalMs += b.ns / 1e6;
        s.statements += b.statements;
        cpuUs += b.cpuUs;
        if (b.backendCpuUs < 0)
            backendKnown = false;
        backendUs += b.backendCpuUs;
        if (b.recorded) {
            ++s.recorded;
            recordedStatements += b.statements;
        }
    }
    s.boxes = int(in.boxes.size());
    s.medianMs = percentile(ns, 0.5) / 1e6;
    s.p90Ms = percentile(ns, 0.9) / 1e6;
    s.p99Ms = percentile(ns, 0.99) / 1e6;
    if (s.recorded)
        s.statementsPerRecorded = double(recordedStatements) / s.recorded;
    if (s.boxes) {
        s.cpuMsPerBox = cpuUs / 1e3 / s.boxes;
        if (backendKnown)
            s.backendCpuMsPerBox = backendUs / 1e3 / s.boxes;
    }
    return s;
}

// Round trips of a prepared trivial statement on a connection like the stations' (the
// station's login on the same socket), in nanoseconds.
class RoundTripProbe
{
public:
    RoundTripProbe(const QByteArray &conninfo, const QByteArray &database)
        : m_connection(Pg::connect(conninfo, database))
    {
        PGresult *r = PQprepare(m_connection.get(), "viagem", "SELECT 1", 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            throw Pg::Error(PQerrorMessage(m_connection.get()));
    }

    void probe(int count)
    {
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            PGresult *r =
                PQexecPrepared(m_connection.get(), "viagem", 0, nullptr, nullptr, nullptr, 0);
            const auto end = std::chrono::steady_clock::now();
            const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
            if (!ok)
                throw Pg::Error(PQerrorMessage(m_connection.get()));
            m_ns.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        }
    }

    double medianUs() const { return percentile(m_ns, 0.5) / 1e3; }
    size_t count() const { return m_ns.size(); }

private:
    Pg::Connection m_connection;
    std::vector<qint64> m_ns;
};

// --- stations at once -----------------------------------------------------------------

// What the stations of one count did over their runs.
struct ConcurrentRuns
{
    Boxes boxes;
    double seconds = 0;
    qint64 statements = 0;
    qint64 cpuUs = 0;
    qint64 backendCpuUs = 0;
    bool backendKnown = true;
    QByteArray firstPreLabels; // the runs' ranges of pre-labels, as array texts
    QByteArray lastPreLabels;
};

// Waits until the station has done what its last box set going: its grid, refreshed a moment
// after the answer, shows the whole line's rows, so it may have those of other stations to
// read. Quiet: no statement and hardly any processor time in 400 ms.
void waitUntilQuiet(Station &station)
{
    StationProcess::Mark before = station.process->mark();
    for (int i = 0; i < 25; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const StationProcess::Mark now = station.process->mark();
        if (now.statements == before.statements && now.cpuUs - before.cpuUs < 2000)
            return;
        before = now;
    }
}

// The first `count` stations, each sending `boxes` boxes of line 3 of `day`, let go together
// once each has read the rows the others recorded since its last box.
void runTogether(const Day &day, std::vector<std::unique_ptr<Station>> &stations, int count,
                 int boxes, ConcurrentRuns &out)
{
    const Line &line = separationLine;
    const qlonglong catchUp = insertPreLabels(day, line, count);
    for (int s = 0; s < count; ++s) {
        send(*stations[s], line, catchUp, s, 1);
        waitUntilQuiet(*stations[s]);
    }
    const qlonglong first = insertPreLabels(day, line, count * boxes);
    std::latch go(1);
    std::vector<Boxes> results(count);
    std::vector<std::chrono::steady_clock::time_point> ends(count);
    std::vector<std::string> errors(count);
    std::vector<StationProcess::Mark> before;
    for (int s = 0; s < count; ++s)
        before.push_back(stations[s]->process->mark());
    std::vector<std::thread> controllers;
    for (int s = 0; s < count; ++s) {
        controllers.emplace_back([&, s] {
            go.wait();
            try {
                send(*stations[s], line, first + qlonglong(s) * boxes, 0, boxes, &results[s]);
            } catch (const std::exception &e) {
                errors[s] = e.what();
            }
            ends[s] = std::chrono::steady_clock::now();
        });
    }
    const auto start = std::chrono::steady_clock::now();
    go.count_down();
    for (std::thread &t : controllers)
        t.join();
    for (const std::string &e : errors) {
        if (!e.empty())
            throw std::runtime_error(e);
    }
    double seconds = 0;
    for (int s = 0; s < count; ++s) {
        const StationProcess::Mark after = stations[s]->process->mark();
        out.statements += after.statements - before[s].statements;
        out.cpuUs += after.cpuUs - before[s].cpuUs;
        if (after.backendCpuUs < 0 || before[s].backendCpuUs < 0)
            out.backendKnown = false;
        out.backendCpuUs += after.backendCpuUs - before[s].backendCpuUs;
        seconds = std::max(seconds, std::chrono::duration<double>(ends[s] - start).count());
        for (const Box &b : results[s].boxes)
            out.boxes.boxes.push_back(b);
        out.boxes.unexpectedCount += results[s].unexpectedCount;
        if (out.boxes.unexpected.isEmpty())
            out.boxes.unexpected = results[s].unexpected;
    }
    out.seconds += seconds;
    const auto append = [](QByteArray &list, qlonglong id) {
        list = (list.isEmpty() ? QByteArray("{") : list.chopped(1) + ",") + number(id) + "}";
    };
    append(out.firstPreLabels, first);
    append(out.lastPreLabels, first + qlonglong(count) * boxes - 1);
}

// --- the report -----------------------------------------------------------------------

QByteArray milliseconds(double ms)
{
    return ms < 0 ? QByteArray("n/a") : QByteArray::number(ms, 'f', 2);
}

void printUnexpected(const Boxes &b)
{
    if (b.unexpectedCount)
        std::printf("    %d boxes answered otherwise than recorded or sample, first: %s\n",
                    b.unexpectedCount, b.unexpected.constData());
}

int benchMain(int boxes)
{
    const QByteArray adminInfo = fromEnvironment("KORVA_BENCH_ADMIN_CONNINFO");
    const QByteArray stationInfo = fromEnvironment("KORVA_BENCH_CONNINFO");
    const QByteArray base = PQdb(Pg::connect(adminInfo).get());

    // --- the days: the benchmark's database with the rows of some earlier days, as a plant's
    // has, and two copies of it that also hold rows of today
    QElapsedTimer fillClock;
    fillClock.start();
    {
        Pg::Connection admin = Pg::connect(adminInfo);
        Pg::rows(admin.get(), BenchSql::Q_PreparaLinhas,
                 {"{" + number(separationLine.id) + "," + number(plainLine.id) + "}",
                  "{" + number(separationLine.item) + "," + number(plainLine.item) + "}"});
        for (int daysAgo = 1; daysAgo <= historyDays; ++daysAgo)
            fillDay(admin.get(), rowsPerHistoryDay, daysAgo);
    }
    std::vector<Day> days(3);
    days[0].database = base;
    days[1] = {base + "_10000", 10000, {}};
    days[2] = {base + "_50000", 50000, {}};
    {
        Pg::Connection server = Pg::connect(adminInfo, "postgres");
        for (size_t d = 1; d < days.size(); ++d)
            BenchDays::copyDatabase(server.get(), base, days[d].database);
    }
    for (Day &day : days) {
        day.admin = Pg::connect(adminInfo, day.database);
        if (day.rows)
            fillDay(day.admin.get(), day.rows, 0);
        // every day alike: statistics up to date and no autovacuum due in the middle
        Pg::rows(day.admin.get(), "VACUUM ANALYZE");
    }
    const double fillSeconds = fillClock.elapsed() / 1e3;

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("Box cycle, %s, %u cores (load %.2f), %d boxes per measurement (--boxes N);"
                " every day's database holds %d earlier days of %d rows, filled with today's in"
                " %.1f s\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)),
                std::thread::hardware_concurrency(), load[0], boxes, historyDays, rowsPerHistoryDay,
                fillSeconds);
    std::fflush(stdout);

    // --- one station per day, the days in turns; the fresh day once more through a new
    // backend as it comes (see StationProcess::main), and line 1 on the fresh day
    struct Measurement
    {
        const char *label;
        size_t day;
        const Line &line;
        StationProcess::Backend backend;
    };
    const Measurement measurements[] = {
        {"fresh day", 0, separationLine, StationProcess::Backend::Grown},
        {"10000", 1, separationLine, StationProcess::Backend::Grown},
        {"50000", 2, separationLine, StationProcess::Backend::Grown},
        {"fresh, cold", 0, separationLine, StationProcess::Backend::Cold},
        {"line 1, fresh", 0, plainLine, StationProcess::Backend::Grown},
    };
    constexpr size_t measurementCount = std::size(measurements);
    RoundTripProbe probe(stationInfo, base);
    std::vector<std::unique_ptr<Station>> single;
    std::vector<qlonglong> firsts;
    std::vector<Boxes> measured(measurementCount);
    for (const Measurement &m : measurements) {
        single.push_back(std::make_unique<Station>(days[m.day], m.line, m.backend));
        firsts.push_back(insertPreLabels(days[m.day], m.line, warmUpBoxes + boxes));
    }
    for (size_t i = 0; i < measurementCount; ++i)
        send(*single[i], measurements[i].line, firsts[i], 0, warmUpBoxes);
    for (int sent = 0, turn = 0; sent < boxes; sent += boxesPerTurn, ++turn) {
        const int count = std::min(boxesPerTurn, boxes - sent);
        for (size_t k = 0; k < measurementCount; ++k) {
            const size_t i = (turn + k) % measurementCount; // each first in its turn
            send(*single[i], measurements[i].line, firsts[i], warmUpBoxes + sent, count,
                 &measured[i], true);
        }
        probe.probe(probesPerTurn);
    }
    for (auto &station : single)
        station->process->stop();
    single.clear();

    const double roundTripUs = probe.medianUs();
    std::printf("\nOne station: line 3 (product 2002, separation lots, sampling) on three days,"
                " line 1 (product 1001, no separation);\nthe stations in turns of %d boxes;"
                " times from reading to answer\n",
                boxesPerTurn);
    std::printf("  %-13s %5s %5s %7s %7s %6s %6s %7s %7s %8s %8s %9s\n", "rows of day", "boxes",
                "recd", "med ms", "p90 ms", "med x", "p90 x", "p99 ms", "stm/rec", "stn CPU",
                "db CPU", "t/(s*rtt)");
    const Summary fresh = summarize(measured[0]);
    for (size_t i = 0; i < measurementCount; ++i) {
        const Summary s = summarize(measured[i]);
        const double perStatement = s.statements ? s.totalMs * 1e3 / s.statements : 0;
        std::printf("  %-13s %5d %5d %7.2f %7.2f %6.2f %6.2f %7.2f %7.1f %8s %8s %9.1f\n",
                    measurements[i].label, s.boxes, s.recorded, s.medianMs, s.p90Ms,
                    s.medianMs / fresh.medianMs, s.p90Ms / fresh.p90Ms, s.p99Ms,
                    s.statementsPerRecorded, milliseconds(s.cpuMsPerBox).constData(),
                    milliseconds(s.backendCpuMsPerBox).constData(), perStatement / roundTripUs);
        printUnexpected(measured[i]);
    }
    {
        const Summary grown = summarize(measured[2]);
        benchFigure("per-box latency p50 / p99, reading to answer",
                    "one station, line 3, fresh day", "%.2f ms / %.2f ms", fresh.medianMs,
                    fresh.p99Ms);
        benchFigure("statements per recorded box", "one station, line 3 (lots, sampling)", "%.1f",
                    fresh.statementsPerRecorded);
        benchFigure("per-box time at 50,000 rows of the day / fresh day",
                    "median and p90 ratios, line 3 (goal: 1.3 at most)", "%.2f / %.2f",
                    grown.medianMs / fresh.medianMs, grown.p90Ms / fresh.p90Ms);
    }
    std::printf("  every day's tables hold %d earlier days of %d rows; med x, p90 x: against the"
                " fresh day of line 3 (goal at 50,000 rows: 1.3 at most);\n"
                "  stm/rec: statements per recorded box; stn CPU, db CPU: ms per box of the"
                " station process (getrusage) and of its backend (/proc/PID/stat%s);\n"
                "  t/(s*rtt): the boxes' time over their statements x %.1f us, the median round"
                " trip of a prepared SELECT 1 as the station's login on the same socket"
                " (%zu probes);\n"
                "  fresh, cold: the fresh day through a backend as it starts, before any"
                " statement has grown its heap (the others: one 16 MB statement first, as a"
                " busy day's first grid load does)\n",
                historyDays, rowsPerHistoryDay,
                fresh.backendCpuMsPerBox < 0 ? ": not readable here, run as root" : "", roundTripUs,
                probe.count());
    std::fflush(stdout);

    // --- stations at once, on the fresh day: 1, 2, 4 and 8, and again in the reverse order
    // with half the boxes each time, so a drift of the machine's load falls on all alike
    std::printf("\nStations at once on line 3, one database, product 2002, today; each its own"
                " process and connection; %d boxes per station over the runs %s\n",
                boxes, "1, 2, 4, 8, 8, 4, 2, 1");
    std::fflush(stdout);
    const int mostStations = *std::max_element(std::begin(stationCounts), std::end(stationCounts));
    std::vector<std::unique_ptr<Station>> stations;
    for (int s = 0; s < mostStations; ++s) {
        stations.push_back(std::make_unique<Station>(days[0], separationLine));
        const qlonglong first = insertPreLabels(days[0], separationLine, warmUpBoxes);
        send(*stations.back(), separationLine, first, 0, warmUpBoxes);
    }
    std::map<int, ConcurrentRuns> runs;
    const int firstHalf = std::max(1, boxes / 2);
    for (const int count : stationCounts)
        runTogether(days[0], stations, count, firstHalf, runs[count]);
    for (auto count = std::rbegin(stationCounts); count != std::rend(stationCounts); ++count)
        runTogether(days[0], stations, *count, boxes - firstHalf, runs[*count]);
    for (auto &station : stations)
        station->process->stop();
    stations.clear();

    std::printf("  %-8s %5s %5s %6s %8s %6s %7s %8s %8s | %s\n", "stations", "boxes", "recd", "s",
                "boxes/s", "x one", "stm/box", "stn CPU", "db CPU",
                "checks: numbers twice, lots, wrong weight, over limit (worst kg, still missing"
                " a sample), fewer/more samples, sequence twice, lot order");
    const double oneStation =
        runs[stationCounts[0]].boxes.boxes.size() / runs[stationCounts[0]].seconds;
    for (const int count : stationCounts) {
        const ConcurrentRuns &run = runs[count];
        const Summary s = summarize(run.boxes);
        const double rate = s.boxes / run.seconds;
        const std::vector<Pg::Row> checks = Pg::rows(days[0].admin.get(), BenchSql::Q_Verificacoes,
                                                     {run.firstPreLabels, run.lastPreLabels});
        const Pg::Row &c = checks.front();
        std::printf(
            "  %-8d %5d %5d %6.1f %8.1f %6.2f %7.1f %8s %8s | %s, %s, %s, %s (%s, %s),"
            " %s/%s, %s, %s\n",
            count, s.boxes, s.recorded, run.seconds, rate, rate / oneStation,
            double(run.statements) / s.boxes, milliseconds(run.cpuUs / 1e3 / s.boxes).constData(),
            milliseconds(run.backendKnown ? run.backendCpuUs / 1e3 / s.boxes : -1).constData(),
            c.value(0).constData(), c.value(1).constData(), c.value(2).constData(),
            c.value(3).constData(), c.value(4).constData(), c.value(5).constData(),
            c.value(6).constData(), c.value(7).constData(), c.value(8).constData(),
            c.value(9).constData());
        printUnexpected(run.boxes);
        if (count == 1 || count == mostStations)
            benchFigure(("boxes per second, " + QByteArray::number(count) +
                         (count == 1 ? " station" : " stations"))
                            .constData(),
                        "line 3, one database, each station its own process", "%.1f", rate);
    }
    std::printf("  over limit: lots more than their heaviest box over it; still missing a"
                " sample: of those, the lots that took every box past the limit while a sample"
                " was still due\n");
    getloadavg(load, 3);
    std::printf("(load at the end %.2f; the days' databases stay for a look: %s, %s, %s)\n",
                load[0], days[0].database.constData(), days[1].database.constData(),
                days[2].database.constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return StationProcess::benchmark(argc, argv, "bench_cycle", "--boxes", 300, benchMain);
}
