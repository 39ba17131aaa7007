// korva-host: the program that carries the production module. It opens the plant
// session, leaves the session parameters in the hand-over table, loads the module from
// its own folder and calls its exports in the agreed order: DBSync, then the station
// screen (non-modal, so this event loop keeps running), and LibExit at the end.

#include "EventLog.h"
#include "ExceptionHook.h"
#include "HostOptions.h"
#include "HostSession.h"
#include "InstallLayout.h"
#include "ModuleLibrary.h"
#include "StationCheck.h"
#include "StationConfig.h"
#include "StationWindow.h"
#include "StopSignals.h"
#include "SystemdNotifier.h"
#include "ValueConversion.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <libpq-fe.h>
#include <optional>
#include <stdexcept>

namespace {

constexpr char ModuleFile[] = "libproducao_automatica.so";

int fail(const QString &message, int code = 1)
{
    std::fprintf(stderr, "korva-host: %s\n", qPrintable(message));
    return code;
}

// Runs one call into the module. An exception thrown there lives in the module's code,
// so its text is taken here, while the module is still loaded.
template <typename Call> void intoModule(Call call)
{
    try {
        call();
    } catch (const std::exception &e) {
        throw std::runtime_error(e.what());
    } catch (...) {
        throw std::runtime_error("the module failed with an unknown error");
    }
}

// The versions this process runs with, which may differ from those it was built with.
void printVersion()
{
    const int pq = PQlibVersion();
    std::printf("korva-host %s\nQt %s (built with %s)\nlibpq %d.%d\n", KORVA_VERSION, qVersion(),
                QT_VERSION_STR, pq / 10000, pq % 10000);
}

// A misspelt key would otherwise leave its default in force without a word.
void warnUnknownKeys(const StationConfig &config)
{
    for (const QString &key : StationConfig::unknownKeys(config.path))
        std::fprintf(stderr, "korva-host: %s: unknown configuration key %s (ignored)\n",
                     qPrintable(config.path), qPrintable(key));
}

int run(HostApplication &app, const HostOptions &options, const StopSignals &stops)
{
    const StationConfig config = StationConfig::load(options.configPath);
    warnUnknownKeys(config);
    if (options.check)
        return checkStation(config, options.line);
    StationConfig::setCurrent(config);

    HostSession session;
    session.open(config);
    session.prepare(config);
    session.handOver(config);

    ModuleLibrary module(
        QDir(libraryFolder(QLatin1String(ModuleFile))).filePath(QLatin1String(ModuleFile)));
    intoModule([&] { module.DBSync(session.handle()); });
    intoModule([&] { module.Ex_F_ProducaoAutomatizada(false); });

    const QPointer<QWidget> station = findStationWindow();
    if (options.fullscreen) {
        if (!station)
            throw std::runtime_error(
                "the station screen did not open: nothing to show full screen");
        showStationFullScreen(station);
    }
    QString error;
    if (options.line != 0) {
        if (!station)
            throw std::runtime_error("the station screen did not open");
        bool ok = false;
        intoModule([&] { ok = selectStationLine(station, options.line, error); });
        if (ok && options.start)
            intoModule([&] { ok = startStation(station, error); });
        if (!ok)
            throw std::runtime_error(error.toStdString());
    }
    ScreenshotTaker *screenshot = nullptr;
    if (!options.screenshotPath.isEmpty()) {
        if (!station)
            throw std::runtime_error("the station screen did not open: no screenshot");
        screenshot = new ScreenshotTaker(station, options.screenshotPath,
                                         options.quitAfterSeconds > 0, &app);
    }
    // exit(), not quit(): quit() first asks the windows to close, and a running station
    // refuses that.
    if (options.quitAfterSeconds > 0)
        QTimer::singleShot(options.quitAfterSeconds * 1000, &app, [screenshot] {
            if (screenshot)
                screenshot->take(); // the picture, then the exit
            else
                QCoreApplication::exit(0);
        });

    // systemd (Type=notify) hears of the station once its line is started, or its screen is
    // up when no line is; then the watchdog's heartbeats follow.
    SystemdNotifier notifier;
    notifier.ready(station, options.start ? QStringLiteral("line %1 started").arg(options.line)
                                          : QStringLiteral("station screen up"));

    int code = 0;
    // A stop signal served while the station was set up found no loop to end: it ends this
    // one as soon as it runs.
    if (stops.received())
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    intoModule([&] { code = app.exec(); });
    // However the loop ended, the station stops through its end steps before LibExit.
    notifier.stopping();
    if (station)
        intoModule([&] { stopStation(station); });
    // Leaving this scope runs LibExit and unloads the module, then closes the session.
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread: every timestamp the module reads is converted in local time.
    keepLocalTimeZoneLoaded();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString error;
    const auto options = HostOptions::parse(arguments, error);
    if (!options)
        return fail(error + QLatin1Char('\n') + HostOptions::usage(), 2);
    if (options->showHelp) {
        std::printf("%s", qPrintable(HostOptions::help()));
        return 0;
    }
    if (options->showVersion) {
        printVersion();
        return 0;
    }

    if (!options->configPath.isEmpty()) {
        if (!QFileInfo(options->configPath).isFile())
            return fail(QStringLiteral("configuration file not found: ") + options->configPath);
        // The module reads the same file through this variable.
        qputenv("KORVA_STATION_CONFIG",
                QFileInfo(options->configPath).absoluteFilePath().toLocal8Bit());
    }
    // Without a display the station still gets a screen of a common station monitor's size
    // (the offscreen platform's default is 800 x 800), so pictures look like the line's.
    QTemporaryFile offscreenScreens(QDir::tempPath() +
                                    QStringLiteral("/korva-offscreen-XXXXXX.json"));
    // the check draws nothing: it runs wherever plant IT has a shell
    if (options->offscreen || options->check) {
        QByteArray platform = "offscreen";
        if (offscreenScreens.open()) {
            offscreenScreens.write(
                R"({"screens": [{"name": "station", "x": 0, "y": 0, "width": 1366,)"
                R"( "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            offscreenScreens.flush();
            platform += ":configfile=" + offscreenScreens.fileName().toLocal8Bit();
        }
        qputenv("QT_QPA_PLATFORM", platform);
    }

    // a check runs from any shell, which may have no session folder for Qt's runtime files
    std::optional<QTemporaryDir> checkRuntime;
    if (options->check && !qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        checkRuntime.emplace();
        if (checkRuntime->isValid())
            qputenv("XDG_RUNTIME_DIR", checkRuntime->path().toLocal8Bit());
    }

    HostApplication app(argc, argv);
    EventLog::installQtMessageFilter(); // the journal gets the station's lines, not Qt's chatter
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::stopRequested, &app, [](int signal) {
        std::fprintf(stderr, "korva-host: signal %d: stopping the station\n", signal);
        QCoreApplication::exit(0);
    });
    try {
        return run(app, *options, stops);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
