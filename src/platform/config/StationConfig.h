#pragma once

#include <QString>
#include <QStringList>
#include <span>

// The station's configuration: one INI file (path from --config, else the environment
// variable KORVA_STATION_CONFIG, else "korva-station.ini" in KORVA_DATA_DIR or ./var),
// each value overridable by an environment variable. Secrets are held here only to be
// passed to libpq or the database; never log or show them.
//
// Every key, its variable and its meaning stand in one table (StationConfig::settings()):
// the loader, the host's --help, the unknown-key warning and the example file's test read it.
struct StationConfig
{
    // One setting: its INI key ("section/name"), the environment variable that overrides it,
    // its default as text (empty: none) and what it means.
    struct Setting
    {
        const char *key;
        const char *env;
        const char *fallback;
        const char *help;
    };

    QString path;
    QString conninfo;
    QString user;
    QString password;
    QString rolePassword;
    int databaseRetryMs = 10000;
    int language = 1;
    int company = 1;
    QString computerName;
    QString soundFile = QStringLiteral("c:\\work\\Erro.wav");
    int restartPauseMs = 3000;
    int restartIntervalMs = 1500000;
    int labelMessageTimeoutMs = 60000;
    int labelPauseMs = 800;
    int equipmentRetryMs = 3000;
    QString metricsListen;

    // A shorter retry is raised to this: every try opens ports and sockets and logs a line.
    static constexpr int MinEquipmentRetryMs = 100;

    // A shorter interval is raised to this: a restart waits for the box in hand and opens the
    // line's links again, and a station restarting back to back would take no box at all.
    static constexpr int MinRestartIntervalMs = 1000;

    static StationConfig load(const QString &path = {});

    static std::span<const Setting> settings();
    // The environment variables that choose the file itself.
    static constexpr const char *PathEnv = "KORVA_STATION_CONFIG";
    static constexpr const char *DataDirEnv = "KORVA_DATA_DIR";

    // Keys of the file at `path` that no setting reads (a misspelt key is otherwise silently
    // ignored and its default used).
    static QStringList unknownKeys(const QString &path);

    // The process-wide configuration, loaded on first use from the default path.
    static const StationConfig &current();
    static void setCurrent(const StationConfig &config);
};
