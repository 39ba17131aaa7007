#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The host's command line:
//   korva-host [--config FILE] [--offscreen] [--fullscreen] [--screenshot FILE]
//              [--quit-after SECONDS] [--line ID [--start]]
//   korva-host [--config FILE] --check [--line ID]
//   korva-host --version | --help
struct HostOptions
{
    QString configPath;
    bool offscreen = false;
    bool fullscreen = false; // the station screen fills the display, whatever the platform
    QString screenshotPath;
    int quitAfterSeconds = 0; // 0: run until the station screen is closed
    int line = 0;             // 0: the screen's own choice
    bool start = false;
    bool check = false; // the configuration checked, nothing else done
    bool showVersion = false;
    bool showHelp = false;

    // Parses the arguments (without the program name). On a bad command line returns
    // nothing and sets `error` to a message for the operator.
    static std::optional<HostOptions> parse(const QStringList &arguments, QString &error);
    static QString usage();
    // Every option and every environment variable the host and its configuration read.
    static QString help();
};
