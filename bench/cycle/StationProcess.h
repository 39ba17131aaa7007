#pragma once

#include <QByteArray>
#include <QProcess>
#include <sys/types.h>

// One station in a process of its own, as on a line: the TF_ProducaoAutomatizada screen with
// its reading thread on a line of a database, its own connection (the station's login, its
// session enabled with the role password) and its own statement counter.
//
// The benchmark starts it as `bench_cycle --station LINE DATABASE grown|cold` and talks to it
// over its standard input and output, a line each way:
//   child: "ready BACKEND_PID" once the station runs
//   "m" -> "m STATEMENTS CPU_US": statements sent so far and the process's own user + system
//          processor time (getrusage)
//   "g" -> "g ROWS" once the grid has read the day (its first load): the rows it holds
//   "q" (or the end of its input) -> the station stops and the process ends
class StationProcess
{
public:
    // The station's own side: runs the station until told to stop. The connection string is
    // KORVA_BENCH_CONNINFO with DATABASE in place of its database.
    static int main(int argc, char **argv);

    // Grown: the station's backend first runs one statement with a large allocation, after
    // which the C library keeps the backend's heap (see StationProcess::main); cold: as a
    // new backend is.
    enum class Backend { Grown, Cold };

    // Starts a station on `line` of `database`; the line's port must be set for it already.
    StationProcess(const QString &program, const QByteArray &database, int line,
                   Backend backend = Backend::Grown);
    ~StationProcess(); // a station still running is killed
    StationProcess(const StationProcess &) = delete;
    StationProcess &operator=(const StationProcess &) = delete;

    struct Mark
    {
        qint64 statements = 0;
        qint64 cpuUs = 0;         // the station process
        qint64 backendCpuUs = -1; // its database backend, from /proc; -1 when unreadable
    };
    Mark mark();
    int gridRows(); // once the grid has read the day
    void stop();

    qint64 backendPid() const { return m_backendPid; }
    pid_t pid() const { return m_pid; }

    // Every station process still running, stopped at once (signal handlers may call it).
    static void killAll();

    // A benchmark's main: as `--station ...` the station's own side (main above); otherwise
    // `bench(count)`, with `count` from `OPTION N` (else `defaultCount`), its stations killed
    // when it is interrupted or fails.
    static int benchmark(int argc, char **argv, const char *name, const char *option,
                         int defaultCount, int (*bench)(int count));

private:
    // The next line the station writes that begins with `word`.
    QByteArray reply(const QByteArray &word);

    QProcess m_process;
    pid_t m_pid = 0;
    qint64 m_backendPid = 0;
};
