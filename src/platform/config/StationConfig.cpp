#include "StationConfig.h"

#include <QMutex>
#include <QSettings>
#include <QtGlobal>
#include <algorithm>
#include <optional>

namespace {

QString defaultPath()
{
    const QString fromEnv = qEnvironmentVariable("KORVA_STATION_CONFIG");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString dataDir = qEnvironmentVariable("KORVA_DATA_DIR", QStringLiteral("var"));
    return dataDir + QStringLiteral("/korva-station.ini");
}

QString pick(const QSettings &ini, const char *key, const char *env, const QString &fallback)
{
    if (qEnvironmentVariableIsSet(env))
        return qEnvironmentVariable(env);
    return ini.value(QLatin1String(key), fallback).toString();
}

int pickInt(const QSettings &ini, const char *key, const char *env, int fallback)
{
    bool ok = false;
    const int value = pick(ini, key, env, QString::number(fallback)).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QMutex currentMutex;
std::optional<StationConfig> currentConfig;

} // namespace

StationConfig StationConfig::load(const QString &path)
{
    StationConfig c;
    c.path = path.isEmpty() ? defaultPath() : path;
    const QSettings ini(c.path, QSettings::IniFormat);
    c.conninfo = pick(ini, "database/conninfo", "KORVA_DB_CONNINFO", {});
    c.user = pick(ini, "database/user", "KORVA_DB_USER", {});
    c.password = pick(ini, "database/password", "KORVA_DB_PASSWORD", {});
    c.rolePassword = pick(ini, "database/role_password", "KORVA_ROLE_PASSWORD", {});
    c.databaseRetryMs =
        std::max(0, pickInt(ini, "database/retry_ms", "KORVA_DB_RETRY_MS", c.databaseRetryMs));
    c.language = pickInt(ini, "session/language", "KORVA_LANGUAGE", 1);
    c.company = pickInt(ini, "session/company", "KORVA_DEFAULT_COMPANY", 1);
    c.computerName = pick(ini, "station/computer_name", "KORVA_COMPUTER_NAME", {});
    c.soundFile = pick(ini, "station/sound_file", "KORVA_SOUND_FILE", c.soundFile);
    c.restartPauseMs =
        pickInt(ini, "station/restart_pause_ms", "KORVA_RESTART_PAUSE_MS", c.restartPauseMs);
    c.restartIntervalMs =
        std::max(MinRestartIntervalMs, pickInt(ini, "station/restart_interval_ms",
                                               "KORVA_RESTART_INTERVAL_MS", c.restartIntervalMs));
    c.labelMessageTimeoutMs = pickInt(ini, "station/label_message_timeout_ms",
                                      "KORVA_LABEL_MESSAGE_TIMEOUT_MS", c.labelMessageTimeoutMs);
    c.labelPauseMs =
        std::max(0, pickInt(ini, "station/label_pause_ms", "KORVA_LABEL_PAUSE_MS", c.labelPauseMs));
    c.equipmentRetryMs =
        std::max(MinEquipmentRetryMs, pickInt(ini, "station/equipment_retry_ms",
                                              "KORVA_EQUIPMENT_RETRY_MS", c.equipmentRetryMs));
    c.metricsListen = pick(ini, "metrics/listen", "KORVA_METRICS_LISTEN", {}).trimmed();
    return c;
}

const StationConfig &StationConfig::current()
{
    QMutexLocker lock(&currentMutex);
    if (!currentConfig)
        currentConfig = load();
    return *currentConfig;
}

void StationConfig::setCurrent(const StationConfig &config)
{
    QMutexLocker lock(&currentMutex);
    currentConfig = config;
}
