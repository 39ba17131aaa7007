/*
 * Turns the command line into a set of options, or into one sentence saying what is wrong with it,
 * and builds the usage and help texts. Parsing is a single pass from left to right, followed by
 * checks on options that depend on each other. Nothing here prints, exits or acts on an option:
 * the results go back to the caller. The list of configuration keys in the help is built from the
 * settings table of StationConfig, so it follows that table.
 */
#include "HostOptions.h"

#include "StationConfig.h"

namespace {

// Empty text, text that is not a number and a number too large for int all make toInt clear ok.
// The value is overwritten even on failure ("-5" leaves -5 in it), so it may be used only after a
// true result.
bool positiveNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value > 0;
}

} // namespace

QString HostOptions::usage()
{
    return QStringLiteral("usage: korva-host [--config FILE] [--offscreen] [--fullscreen] "
                          "[--screenshot FILE] [--quit-after SECONDS] [--line ID [--start]]\n"
                          "       korva-host [--config FILE] --check [--line ID]\n"
                          "       korva-host --version | --help");
}

QString HostOptions::help()
{
    // The raw string starts with a line break, which ends the last usage line.
    QString text = usage() + QStringLiteral(R"(

The production station: opens the plant database session, loads the station module and
shows the station screen.

Options:
  --config FILE        the configuration file (else $KORVA_STATION_CONFIG, else
                       $KORVA_DATA_DIR/korva-station.ini, KORVA_DATA_DIR defaulting to ./var)
  --offscreen          no display: the screen is drawn off screen (1366 x 768)
  --fullscreen         the station screen fills the display
  --screenshot FILE    saves a picture of the station screen (PNG)
  --quit-after SECONDS ends the station after this time
  --line ID            selects the production line ID on the station screen
  --start              starts the selected line unattended (needs --line)
  --check              checks the configuration (database, login rights, the station's rows,
                       printer route, the line's equipment with --line) and exits: 0 when
                       every check holds; records no box and prints no label
  --version            the version, and the Qt and libpq versions in use
  --help               this text

Configuration keys ([section] key) and the environment variables that override them:
)");
    for (const StationConfig::Setting &s : StationConfig::settings()) {
        const QString key = QString::fromUtf8(s.key);
        // The key is padded on the right to 32 characters to line up the variable names; a longer
        // key is not cut.
        text += QStringLiteral("  %1 %2\n      %3")
                    .arg(key, -32)
                    .arg(QLatin1String(s.env), QString::fromUtf8(s.help));
        // Tests the first character, so an empty default prints nothing; the pointer itself must
        // not be null.
        if (*s.fallback)
            text += QStringLiteral(" (default %1)").arg(QString::fromUtf8(s.fallback));
        text += QLatin1Char('\n');
    }
    text += QStringLiteral(R"(
Other environment variables:
  KORVA_STATION_CONFIG the configuration file, when --config is not given
  KORVA_DATA_DIR       the folder of the default configuration file (./var)
  ClientName           a remote-desktop client's name, used as the station's name
  QT_QPA_PLATFORM      Qt's display platform (eglfs, xcb, offscreen...)
  CUPS_SERVER          the print server (libcups; default the system's)
  TZ                   the time zone of the station's timestamps
  PGHOST, PGPORT, PGPASSWORD, PGSSLMODE and the other PG* variables of libpq fill what the
  connection string leaves out
)");
    return text;
}

// The list must not hold the program's name, since any unknown word is refused. The error is
// written only on failure, and a repeated option keeps its last value.
std::optional<HostOptions> HostOptions::parse(const QStringList &arguments, QString &error)
{
    HostOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        auto value = [&](QString &out) {
            if (i + 1 >= arguments.size()) {
                error = arg + QStringLiteral(" needs a value");
                return false;
            }
            out = arguments[++i];
            return true;
        };
        QString text;
        if (arg == QLatin1String("--offscreen")) {
            options.offscreen = true;
        } else if (arg == QLatin1String("--fullscreen")) {
            options.fullscreen = true;
        } else if (arg == QLatin1String("--start")) {
            options.start = true;
        } else if (arg == QLatin1String("--check")) {
            options.check = true;
        } else if (arg == QLatin1String("--version")) {
            options.showVersion = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Only sets a flag: the remaining arguments are still parsed, and a bad one still
            // gives an error.
            options.showHelp = true;
        } else if (arg == QLatin1String("--config")) {
            if (!value(options.configPath))
                return std::nullopt;
        } else if (arg == QLatin1String("--screenshot")) {
            if (!value(options.screenshotPath))
                return std::nullopt;
        } else if (arg == QLatin1String("--quit-after")) {
            if (!value(text))
                return std::nullopt;
            if (!positiveNumber(text, options.quitAfterSeconds)) {
                error = QStringLiteral("--quit-after needs a number of seconds above 0");
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--line")) {
            if (!value(text))
                return std::nullopt;
            if (!positiveNumber(text, options.line)) {
                error = QStringLiteral("--line needs the id of a production line");
                return std::nullopt;
            }
        } else {
            error = QStringLiteral("unknown argument: ") + arg;
            return std::nullopt;
        }
    }
    // Checked after the loop so that the order of the options does not matter.
    if (options.check && options.start) {
        error = QStringLiteral("--check starts nothing: leave out --start");
        return std::nullopt;
    }
    // A line of 0 stands for "not given", which works because positiveNumber refuses a 0 typed by
    // the user.
    if (options.start && options.line == 0) {
        error = QStringLiteral("--start needs --line ID");
        return std::nullopt;
    }
    return options;
}
