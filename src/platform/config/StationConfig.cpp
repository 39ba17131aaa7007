/*
 * Builds a StationConfig by resolving each value in a fixed order: environment variable, INI file,
 * built-in default. pick() and pickInt() go through the Settings table, which unknownKeys() also
 * compares a file against, so a key must stand in the table before load() can ask for it. load()
 * then raises some numbers to a lower limit. One process-wide copy sits behind a mutex; it is
 * loaded on first use unless setCurrent() has supplied one before.
 */
#include "StationConfig.h"

#include <QMutex>
#include <QSettings>
#include <QtGlobal>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

// The one table of settings. A key added here is read by load() (below), listed by
// --help and expected in deploy/korva-station.ini.
constexpr StationConfig::Setting Settings[] = {
    {"database/conninfo", "KORVA_DB_CONNINFO", "",
     "libpq connection string or URI of the plant database"},
    {"database/user", "KORVA_DB_USER", "", "login, when the connection string has none"},
    {"database/password", "KORVA_DB_PASSWORD", "",
     "the login's password, when the connection string has none"},
    {"database/role_password", "KORVA_ROLE_PASSWORD", "",
     "password of the role KORVA_USER: enables the session's writes"},
    {"database/retry_ms", "KORVA_DB_RETRY_MS", "10000",
     "a box whose database went away is tried again this long before a controller is "
     "answered \"400\""},
    {"session/language", "KORVA_LANGUAGE", "1", "1 Portuguese, 2 Spanish, 3 English"},
    {"session/company", "KORVA_DEFAULT_COMPANY", "1", "the session's company code"},
    {"station/computer_name", "KORVA_COMPUTER_NAME", "",
     "the station's name in the plant's rows (default: the host name, 15 characters)"},
    {"station/sound_file", "KORVA_SOUND_FILE", "c:\\work\\Erro.wav", "WAV file of the error sound"},
    {"station/restart_pause_ms", "KORVA_RESTART_PAUSE_MS", "3000",
     "pause before an unattended station restarts its failed reading thread"},
    {"station/restart_interval_ms", "KORVA_RESTART_INTERVAL_MS", "1500000",
     "a running station starts a new reading thread this often (at least 1000)"},
    {"station/label_message_timeout_ms", "KORVA_LABEL_MESSAGE_TIMEOUT_MS", "60000",
     "a label message of a station with no operator closes itself after this"},
    {"station/label_pause_ms", "KORVA_LABEL_PAUSE_MS", "800",
     "pause after each printed label, for the printer to take it"},
    {"station/equipment_retry_ms", "KORVA_EQUIPMENT_RETRY_MS", "3000",
     "line equipment missing at the start is tried again this often (at least 100)"},
    {"metrics/listen", "KORVA_METRICS_LISTEN", "",
     "address:port where the station serves its Prometheus metrics (e.g. 127.0.0.1:9464); "
     "empty: none served"},
};

// Throws for a key that is not in the table, so a key misspelt in load() fails at the first load
// instead of quietly reading as empty.
const StationConfig::Setting &setting(const char *key)
{
    for (const auto &s : Settings) {
        if (qstrcmp(s.key, key) == 0)
            return s;
    }
    throw std::logic_error(std::string("no such setting: ") + key);
}

// An empty path variable counts as unset. With neither variable set the result is
// "var/korva-station.ini", relative to the working directory.
QString defaultPath()
{
    const QString fromEnv = qEnvironmentVariable(StationConfig::PathEnv);
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString dataDir = qEnvironmentVariable(StationConfig::DataDirEnv, QStringLiteral("var"));
    return dataDir + QStringLiteral("/korva-station.ini");
}

// A variable that is set but empty still wins over the file: KORVA_DB_USER set to nothing gives an
// empty user even when the INI file names one.
QString pick(const QSettings &ini, const char *key)
{
    const auto &s = setting(key);
    if (qEnvironmentVariableIsSet(s.env))
        return qEnvironmentVariable(s.env);
    return ini.value(QLatin1String(key), QString::fromUtf8(s.fallback)).toString();
}

// Text that is not a whole number, or does not fit an int, gives the table's default and not zero:
// "10s" for database/retry_ms yields 10000. A bad environment value does not fall back to the
// file's value.
int pickInt(const QSettings &ini, const char *key)
{
    bool ok = false;
    const int value = pick(ini, key).trimmed().toInt(&ok);
    return ok ? value : QByteArray(setting(key).fallback).toInt();
}

QMutex currentMutex;
std::optional<StationConfig> currentConfig;

} // namespace

std::span<const StationConfig::Setting> StationConfig::settings()
{
    return Settings;
}

StationConfig StationConfig::load(const QString &path)
{
    StationConfig c;
    c.path = path.isEmpty() ? defaultPath() : path;
    const QSettings ini(c.path, QSettings::IniFormat);
    c.conninfo = pick(ini, "database/conninfo");
    c.user = pick(ini, "database/user");
    c.password = pick(ini, "database/password");
    c.rolePassword = pick(ini, "database/role_password");
    // Negative waits become 0; a 0 in the file is kept.
    c.databaseRetryMs = std::max(0, pickInt(ini, "database/retry_ms"));
    c.language = pickInt(ini, "session/language");
    c.company = pickInt(ini, "session/company");
    c.computerName = pick(ini, "station/computer_name");
    c.soundFile = pick(ini, "station/sound_file");
    c.restartPauseMs = pickInt(ini, "station/restart_pause_ms");
    // A value of 500 becomes 1000 here, while the default of 1500000 passes unchanged.
    c.restartIntervalMs =
        std::max(MinRestartIntervalMs, pickInt(ini, "station/restart_interval_ms"));
    c.labelMessageTimeoutMs = pickInt(ini, "station/label_message_timeout_ms");
    c.labelPauseMs = std::max(0, pickInt(ini, "station/label_pause_ms"));
    c.equipmentRetryMs = std::max(MinEquipmentRetryMs, pickInt(ini, "station/equipment_retry_ms"));
    // Trimmed so that a value of blanks counts as empty, which means no metrics are served.
    c.metricsListen = pick(ini, "metrics/listen").trimmed();
    return c;
}

QStringList StationConfig::unknownKeys(const QString &path)
{
    const QSettings ini(path, QSettings::IniFormat);
    QStringList unknown;
    // allKeys() gives full "section/name" keys, the same form as the table's. The comparison minds
    // case.
    for (const QString &key : ini.allKeys()) {
        const bool known =
            std::any_of(std::begin(Settings), std::end(Settings),
                        [&](const Setting &s) { return key == QLatin1String(s.key); });
        if (!known)
            unknown.append(key);
    }
    return unknown;
}

const StationConfig &StationConfig::current()
{
    // The lock is held through load(), so two threads arriving first cannot both read the file.
    // load() must therefore never call current(): this mutex is not recursive.
    QMutexLocker lock(&currentMutex);
    if (!currentConfig)
        currentConfig = load();
    return *currentConfig;
}

void StationConfig::setCurrent(const StationConfig &config)
{
    QMutexLocker lock(&currentMutex);
    // Replaces the shared object's contents, so references handed out by current() show the new
    // values from here on.
    currentConfig = config;
}
