#include "StationProcess.h"

#include "Database.h"
#include "Pg.h"
#include "StationConfig.h"
#include "TF_ProducaoAutomatizada.h"
#include "TGeraEtiquetaTesteira.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLayout>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The children's ids where a signal handler can reach them.
std::array<std::atomic<pid_t>, 64> children{};

void remember(pid_t pid)
{
    for (auto &slot : children) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid))
            return;
    }
}

void forget(pid_t pid)
{
    for (auto &slot : children) {
        pid_t p = pid;
        slot.compare_exchange_strong(p, 0);
    }
}

qint64 ownCpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// User + system time of a process from /proc/PID/stat (fields 14 and 15, in clock ticks).
qint64 processCpuUs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // the command name may hold spaces; the fields after it do not
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000000LL / sysconf(_SC_CLK_TCK);
}

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int StationProcess::main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int line = QByteArray(argv[2]).toInt();
    const QByteArray database = argv[3];
    const bool coldBackend = argc > 4 && QByteArray(argv[4]) == "cold";
    StationConfig config = StationConfig::current();
    config.computerName = QStringLiteral("ESTACAO01"); // the demo plant's station
    StationConfig::setCurrent(config);

    Pg::Connection session = Pg::connect(qgetenv("KORVA_BENCH_CONNINFO"), database);
    const QByteArray backend = Pg::value(session.get(), "SELECT pg_backend_pid()");
    // A backend gives its memory back to the system after every statement until one large
    // allocation has raised the C library's trim threshold; from then on the planning of
    // the cycle's large statements no longer faults fresh pages in (measured here: nearly
    // half of the backend's CPU per box). A station's first grid load on a busy day does
    // it; here one statement does it for every station, so the days differ in their rows.
    if (!coldBackend)
        Pg::value(session.get(), "SELECT length(repeat('x', 16 * 1024 * 1024))");
    // the session enabled for the station's writes, as the module enables the host's
    Pg::value(session.get(), "SELECT korva.habilita_papel($1)", {config.rolePassword.toUtf8()});
    Database data(QStringLiteral("Data_Base"));
    data.attach(session.get());
    // the label is printed (to the demo queue) but the printer's pause is not the cycle's
    TGeraEtiquetaTesteira::definePausaAposEtiqueta(std::chrono::milliseconds(0));
    {
        TF_ProducaoAutomatizada screen;
        bool gridLoaded = false;
        bool gridAsked = false;
        const auto sayGrid = [&] { say("g " + QByteArray::number(screen.gridModel().rowCount())); };
        QObject::connect(&screen, &TF_ProducaoAutomatizada::rowsLoaded, &app, [&] {
            if (gridLoaded)
                return;
            gridLoaded = true;
            if (gridAsked)
                sayGrid();
        });
        // the size limits settled before the window exists, as the module shows the screen
        if (QLayout *layout = screen.layout())
            layout->activate();
        screen.show();
        if (!screen.selecionaLinha(line))
            throw std::runtime_error("line " + std::to_string(line) + " is not available");
        screen.btnInicioClick();
        say("ready " + backend);

        QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
        QByteArray pending;
        QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // exit(), not quit(): a running station's window refuses to close
            if (n <= 0) { // the benchmark has gone
                commands.setEnabled(false);
                QCoreApplication::exit(0);
                return;
            }
            pending.append(buffer, n);
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
                const QByteArray command = pending.left(end);
                pending.remove(0, end + 1);
                if (command == "m")
                    say("m " + QByteArray::number(data.statementCount()) + ' ' +
                        QByteArray::number(ownCpuUs()));
                else if (command == "g" && gridLoaded)
                    sayGrid();
                else if (command == "g")
                    gridAsked = true;
                else if (command == "q")
                    QCoreApplication::exit(0);
            }
        });
        app.exec();
        screen.btnInicioClick(); // the screen waits for its thread's end steps
    }
    data.detach();
    return 0;
}

StationProcess::StationProcess(const QString &program, const QByteArray &database, int line,
                               Backend backend)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(
        program, {QStringLiteral("--station"), QString::number(line), QString::fromUtf8(database),
                  backend == Backend::Cold ? QStringLiteral("cold") : QStringLiteral("grown")});
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("a station process did not start: " +
                                 m_process.errorString().toStdString());
    m_pid = pid_t(m_process.processId());
    remember(m_pid);
    m_backendPid = reply("ready").split(' ').value(1).toLongLong();
}

StationProcess::~StationProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    forget(m_pid);
}

QByteArray StationProcess::reply(const QByteArray &word)
{
    for (;;) {
        if (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith(word + ' '))
                return line;
            continue; // anything else the station printed
        }
        if (m_process.state() == QProcess::NotRunning)
            throw std::runtime_error("a station process ended");
        if (!m_process.waitForReadyRead(60000) && !m_process.canReadLine())
            throw std::runtime_error("a station process does not answer");
    }
}

StationProcess::Mark StationProcess::mark()
{
    m_process.write("m\n");
    const QList<QByteArray> fields = reply("m").split(' ');
    Mark m;
    m.statements = fields.value(1).toLongLong();
    m.cpuUs = fields.value(2).toLongLong();
    m.backendCpuUs = processCpuUs(m_backendPid);
    return m;
}

int StationProcess::gridRows()
{
    m_process.write("g\n");
    return reply("g").split(' ').value(1).toInt();
}

void StationProcess::stop()
{
    m_process.write("q\n");
    if (!m_process.waitForFinished(30000) || m_process.exitStatus() != QProcess::NormalExit ||
        m_process.exitCode() != 0)
        throw std::runtime_error("a station did not stop cleanly");
}

void StationProcess::killAll()
{
    for (auto &slot : children) {
        if (const pid_t pid = slot.load())
            ::kill(pid, SIGKILL);
    }
}

namespace {

const char *benchmarkName = "bench";

void onSignal(int)
{
    StationProcess::killAll();
    (void)!::write(STDERR_FILENO, benchmarkName, strlen(benchmarkName));
    const char message[] = ": interrupted\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    _exit(130);
}

} // namespace

int StationProcess::benchmark(int argc, char **argv, const char *name, const char *option,
                              int defaultCount, int (*bench)(int count))
{
    benchmarkName = name;
    if (argc >= 4 && QByteArray(argv[1]) == "--station") {
        try {
            return main(argc, argv);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s station: %s\n", name, e.what());
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    int count = defaultCount;
    if (argc >= 3 && QByteArray(argv[1]) == option)
        count = std::max(1, QByteArray(argv[2]).toInt());
    try {
        return bench(count);
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        killAll();
        return 1;
    }
}
