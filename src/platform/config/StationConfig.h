#pragma once

#include <QString>

// The station's configuration: one INI file (path from --config, else the environment
// variable KORVA_STATION_CONFIG, else "korva-station.ini" in KORVA_DATA_DIR or ./var),
// each value overridable by an environment variable. Secrets are held here only to be
// passed to libpq or the database; never log or show them.
//
//   [database] conninfo      KORVA_DB_CONNINFO       libpq connection string or URI
//              user          KORVA_DB_USER
//              password      KORVA_DB_PASSWORD
//              role_password KORVA_ROLE_PASSWORD     password of the role KORVA_USER
//              retry_ms      KORVA_DB_RETRY_MS       a box whose database went away is tried
//                                                      again this long before a controller is
//                                                      answered "400" (10000)
//   [session]  language      KORVA_LANGUAGE          1 Portuguese, 2 Spanish, 3 English
//              company       KORVA_DEFAULT_COMPANY
//   [station]  computer_name KORVA_COMPUTER_NAME     replaces the host name (tests)
//              sound_file    KORVA_SOUND_FILE        error sound
//              restart_pause_ms KORVA_RESTART_PAUSE_MS  pause before an unattended station
//                                                      restarts its failed reading thread
//              restart_interval_ms KORVA_RESTART_INTERVAL_MS  a running station starts a new
//                                                      reading thread this often (25 minutes;
//                                                      at least MinRestartIntervalMs)
//              label_message_timeout_ms KORVA_LABEL_MESSAGE_TIMEOUT_MS  a label message of a
//                                                      station with no operator closes itself
//              label_pause_ms KORVA_LABEL_PAUSE_MS     pause after each printed label, for the
//                                                      printer to take it (800; soaks shorten it)
//              equipment_retry_ms KORVA_EQUIPMENT_RETRY_MS  a station whose line equipment is not
//                                                      there at the start tries it again this often
//   [metrics]  listen        KORVA_METRICS_LISTEN    address:port of the Prometheus metrics
//                                                      (127.0.0.1:9464); empty: none served
struct StationConfig
{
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

    // The process-wide configuration, loaded on first use from the default path.
    static const StationConfig &current();
    static void setCurrent(const StationConfig &config);
};
