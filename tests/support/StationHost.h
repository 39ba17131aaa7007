#pragma once

#include "TestDatabase.h"
#include "WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

// The demo station ESTACAO01's configuration on `db`, written to `dir`: its path, or empty
// when it could not be written.
inline QString writeStationConfig(const QTemporaryDir &dir, const TestDatabase &db)
{
    db.storeRolePassword();
    const QString config = dir.filePath(QStringLiteral("korva-station.ini"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("[database]\nconninfo=\"%1\"\nrole_password=%2\n\n"
                              "[session]\nlanguage=1\ncompany=1\n\n"
                              "[station]\ncomputer_name=ESTACAO01\n")
                   .arg(db.conninfo(), QLatin1String(TestDatabase::RolePassword))
                   .toUtf8());
    return config;
}

// The environment of a host started with the test's configuration: none of the
// environment's settings override it.
inline QProcessEnvironment stationHostEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"KORVA_STATION_CONFIG", "KORVA_DB_CONNINFO", "KORVA_COMPUTER_NAME"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The host program as a plant runs an unattended station: the demo station ESTACAO01's
// configuration (written to `dir`) on `db`, started with --line `line` --start, with the
// variables of `environment` besides. The host binary is the caller's (its path is a
// definition of the suite's build). False when the configuration could not be written or the
// host did not start.
inline bool startStationHost(QProcess &host, const QString &binary, const QTemporaryDir &dir,
                             const TestDatabase &db, int line,
                             const QProcessEnvironment &environment = {})
{
    const QString config = writeStationConfig(dir, db);
    if (config.isEmpty())
        return false;
    QProcessEnvironment env = stationHostEnvironment();
    env.insert(environment);
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(binary,
               {QStringLiteral("--config"), config, QStringLiteral("--offscreen"),
                QStringLiteral("--line"), QString::number(line), QStringLiteral("--start")});
    return host.waitForStarted();
}

// The line's controller connected to the station `host` runs, on `porta`, as soon as it
// listens; false when the host ended or did not listen within `prazoMs`.
inline bool conectaControladorAoHost(QProcess &host, QTcpSocket &controlador, quint16 porta,
                                     int prazoMs)
{
    const bool conectado = waitUntil(
        [&] {
            if (host.state() != QProcess::Running)
                return true;
            if (controlador.state() == QAbstractSocket::UnconnectedState)
                controlador.connectToHost(QHostAddress::LocalHost, porta);
            return controlador.state() == QAbstractSocket::ConnectedState;
        },
        prazoMs);
    return conectado && host.state() == QProcess::Running;
}
