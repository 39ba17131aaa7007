// The station's start and memory by the rows of the day. A station is a process of its own
// (the TF_ProducaoAutomatizada screen, its reading thread and its connection) on line 3, a
// "Torfresma" line whose controller connects to the station's port. For a fresh day and days
// with 10,000 and 50,000 rows of line 3 already recorded, it reports:
//   - start to listening: from the station's process started to its line's port taking a
//     connection (the controller's side; the port opens when the reading thread's links do);
//   - the station's resident memory (VmRSS) once its grid has read the day, and its peak
//     (VmHWM) by then; and the rows the grid holds.
// The days are databases of their own, copies of the benchmark's with the same earlier days
// (5 of 10,000 rows) and today's rows filled in; the starts go to the days in turns, so a
// change of the machine's load falls on all of them alike.
//
//   bench_start [--runs N]   N starts per day (default 7); medians are reported
//
// `./run bench --only start` runs it (KORVA_BENCH_ADMIN_CONNINFO, KORVA_BENCH_CONNINFO as
// for bench_cycle); the days' databases stay for a look.
#include "BenchDays.h"
#include "BenchSql.h"
#include "BenchSummary.h"
#include "Controller.h"
#include "Pg.h"
#include "StationProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int line = 3;        // "Torfresma", separation lots
constexpr int lineItem = 2012; // its order item (product 2002)
constexpr int historyDays = 5;
constexpr int rowsPerHistoryDay = 10000;

// Pre-labels of the filled days: above the demo plant's and apart from bench_cycle's.
qlonglong fillerPreLabelBase(int daysAgo)
{
    return line * 1000000000LL + 300000001 + daysAgo * 1000000LL;
}

QByteArray fromEnvironment(const char *name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        throw std::runtime_error(std::string(name) + " is not set (run it through ./run bench)");
    return value;
}

// Milliseconds from `start` to the first connection 127.0.0.1:port accepts (polled every
// 2 ms), or -1 after a minute.
double msUntilListening(quint16 port, Clock::time_point start)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (Clock::now() - start < std::chrono::minutes(1)) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        const bool connected =
            ::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        const Clock::time_point at = Clock::now();
        ::close(s);
        if (connected)
            return std::chrono::duration<double, std::milli>(at - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// A field of /proc/PID/status in kB (VmRSS, VmHWM); -1 when unreadable.
qint64 statusKb(pid_t pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : status.readAll().split('\n')) {
        if (l.startsWith(field + ':'))
            return l.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Day
{
    const char *label;
    int rows; // today's rows filled in
    QByteArray database;
};

struct Start
{
    double listeningMs = -1;
    double readyMs = -1; // the station process says it has started its line
    int gridRows = 0;
    double rssMb = -1;
    double peakMb = -1;
};

Start measureStart(const Day &day, PGconn *admin)
{
    const quint16 port = Controller::freePort();
    Pg::rows(admin, BenchSql::Q_PortaLinha, {QByteArray::number(port), QByteArray::number(line)});
    Start s;
    const Clock::time_point start = Clock::now();
    std::thread listening([&] { s.listeningMs = msUntilListening(port, start); });
    try {
        StationProcess station(QCoreApplication::applicationFilePath(), day.database, line);
        s.readyMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        listening.join();
        s.gridRows = station.gridRows();
        s.rssMb = statusKb(station.pid(), "VmRSS") / 1024.0;
        s.peakMb = statusKb(station.pid(), "VmHWM") / 1024.0;
        station.stop();
    } catch (...) {
        if (listening.joinable())
            listening.join();
        throw;
    }
    return s;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int benchMain(int runs)
{
    const QByteArray adminInfo = fromEnvironment("KORVA_BENCH_ADMIN_CONNINFO");
    fromEnvironment("KORVA_BENCH_CONNINFO"); // the stations' login
    const QByteArray base = PQdb(Pg::connect(adminInfo).get());

    std::vector<Day> days = {{"fresh day", 0, base + "_start_0"},
                             {"10000", 10000, base + "_start_10000"},
                             {"50000", 50000, base + "_start_50000"}};
    const auto fillStart = Clock::now();
    {
        Pg::Connection server = Pg::connect(adminInfo, "postgres");
        BenchDays::copyDatabase(server.get(), base, days[0].database);
        Pg::Connection admin = Pg::connect(adminInfo, days[0].database);
        Pg::rows(admin.get(), BenchSql::Q_PreparaLinhas, {"{3}", "{2012}"});
        // whatever ran on the benchmark's database today is not this fresh day's
        Pg::rows(admin.get(), "DELETE FROM korva_pcp.producao_automatica"
                              " WHERE data_criacao >= current_date");
        for (int daysAgo = 1; daysAgo <= historyDays; ++daysAgo)
            BenchDays::fillDay(admin.get(), rowsPerHistoryDay, lineItem, daysAgo,
                               fillerPreLabelBase(daysAgo));
        admin.reset();
        for (size_t d = 1; d < days.size(); ++d)
            BenchDays::copyDatabase(server.get(), days[0].database, days[d].database);
    }
    std::vector<Pg::Connection> admins;
    for (const Day &day : days) {
        admins.push_back(Pg::connect(adminInfo, day.database));
        if (day.rows)
            BenchDays::fillDay(admins.back().get(), day.rows, lineItem, 0, fillerPreLabelBase(0));
        Pg::rows(admins.back().get(), "VACUUM ANALYZE");
    }
    const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStart).count();

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("Station start and memory, %s, %u cores (load %.2f), %d starts per day; every"
                " day's database holds %d earlier days of %d rows, made in %.1f s\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)),
                std::thread::hardware_concurrency(), load[0], runs, historyDays, rowsPerHistoryDay,
                fillSeconds);
    std::fflush(stdout);

    std::vector<std::vector<Start>> starts(days.size());
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < days.size(); ++k) {
            const size_t d = (run + k) % days.size(); // each first in its turn
            starts[d].push_back(measureStart(days[d], admins[d].get()));
        }
    }

    struct Summary
    {
        double listeningMs, readyMs, rssMb, peakMb;
        int gridRows;
    };
    std::vector<Summary> summaries;
    for (const std::vector<Start> &s : starts) {
        std::vector<double> listening, ready, rss, peak;
        for (const Start &one : s) {
            listening.push_back(one.listeningMs);
            ready.push_back(one.readyMs);
            rss.push_back(one.rssMb);
            peak.push_back(one.peakMb);
        }
        summaries.push_back(
            {median(listening), median(ready), median(rss), median(peak), s.front().gridRows});
    }
    const Summary &fresh = summaries.front();
    std::printf("  %-10s %9s %13s %7s %10s %7s %8s %7s\n", "rows of day", "grid rows",
                "listening ms", "x fresh", "ready ms", "RSS MB", "x fresh", "peak MB");
    for (size_t d = 0; d < days.size(); ++d) {
        const Summary &s = summaries[d];
        std::printf("  %-10s %9d %13.0f %7.2f %10.0f %7.1f %8.2f %7.1f\n", days[d].label,
                    s.gridRows, s.listeningMs, s.listeningMs / fresh.listeningMs, s.readyMs,
                    s.rssMb, s.rssMb / fresh.rssMb, s.peakMb);
    }
    std::printf("  listening: process started to the line's port taking a connection; ready:"
                " to the station saying its line is started; RSS, peak: VmRSS and VmHWM once"
                " the grid has read the day; medians of %d starts\n",
                runs);
    getloadavg(load, 3);
    std::printf("(load at the end %.2f; the days' databases stay for a look: %s, %s, %s)\n",
                load[0], days[0].database.constData(), days[1].database.constData(),
                days[2].database.constData());

    const Summary &grown = summaries.back();
    benchFigure("station start to listening, fresh day / 10,000 / 50,000 rows of the day",
                "process started to the line's port accepting, line 3, medians",
                "%.0f / %.0f /"
                " %.0f ms (%.2f× at 50,000)",
                fresh.listeningMs, summaries[1].listeningMs, grown.listeningMs,
                grown.listeningMs / fresh.listeningMs);
    benchFigure("station resident memory, fresh day / 10,000 / 50,000 rows of the day",
                "VmRSS once the grid has read the day, line 3, medians",
                "%.1f / %.1f / %.1f MB (%.2f× at 50,000)", fresh.rssMb, summaries[1].rssMb,
                grown.rssMb, grown.rssMb / fresh.rssMb);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return StationProcess::benchmark(argc, argv, "bench_start", "--runs", 7, benchMain);
}
