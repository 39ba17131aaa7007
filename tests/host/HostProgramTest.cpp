#include "TestDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace {

const QString HostBinary = QStringLiteral(KORVA_HOST_BINARY);
// Given to the host in every configuration here; it must never come out again.
const QString Password = QStringLiteral("segredo-nao-mostrar");

struct HostRun
{
    int exitCode = -1;
    QString output; // stdout and stderr
};

HostRun runHost(const QString &program, const QStringList &arguments)
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"KORVA_STATION_CONFIG", "KORVA_DB_CONNINFO", "KORVA_DB_USER",
                             "KORVA_DB_PASSWORD", "KORVA_ROLE_PASSWORD", "KORVA_COMPUTER_NAME"})
        env.remove(QString::fromLatin1(name));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(program, arguments);
    HostRun run;
    if (!host.waitForFinished(120000)) {
        host.kill();
        host.waitForFinished();
        run.output = QStringLiteral("(the host did not finish)");
        return run;
    }
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.output = QString::fromUtf8(host.readAll());
    return run;
}

QString writeConfig(const QTemporaryDir &dir, const QString &conninfo)
{
    const QString path = dir.filePath(QStringLiteral("korva-station.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QStringLiteral(
                   "[database]\nconninfo=\"%1\"\npassword=%2\nrole_password=%2\n\n"
                   "[session]\nlanguage=3\ncompany=1\n\n[station]\ncomputer_name=estacao-host\n")
                   .arg(conninfo, Password)
                   .toUtf8());
    return path;
}

// How many distinct colours a picture holds: a blank or failed capture holds one or two.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

TEST(HostProgram, OpensTheStation_SavesItsPicture_AndConsumesTheHandOver)
{
    TestDatabase db(TestDatabase::Content::Demo);
    db.storeRolePassword(Password); // the configuration's, so the session is enabled
    QTemporaryDir dir;
    const QString config = writeConfig(dir, db.conninfo());
    const QString picture = dir.filePath(QStringLiteral("estacao.png"));

    const HostRun run =
        runHost(HostBinary, {QStringLiteral("--config"), config, QStringLiteral("--offscreen"),
                             QStringLiteral("--screenshot"), picture});

    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.output);
    EXPECT_FALSE(run.output.contains(Password));
    const QImage image(picture);
    ASSERT_FALSE(image.isNull()) << "no picture was saved";
    EXPECT_GE(image.width(), 300);
    EXPECT_GE(image.height(), 200);
    EXPECT_GE(colourCount(image), 8);

    // The host's session is over: rows it left unconsumed would still be in the table
    // behind the per-session view.
    PGconn *su = db.connect(true);
    PGresult *r = PQexec(su, "SELECT count(*) FROM korva_priv.korva_session");
    EXPECT_EQ(QByteArray(PQgetvalue(r, 0, 0)), QByteArray("0"));
    PQclear(r);
    PQfinish(su);
}

TEST(HostProgram, QuitsAfterTheGivenTime)
{
    TestDatabase db(TestDatabase::Content::Demo);
    db.storeRolePassword(Password);
    QTemporaryDir dir;
    const HostRun run =
        runHost(HostBinary, {QStringLiteral("--config"), writeConfig(dir, db.conninfo()),
                             QStringLiteral("--offscreen"), QStringLiteral("--quit-after"),
                             QStringLiteral("1")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output);
}

TEST(HostProgram, WithATimeToRun_ThePictureIsTakenAtTheEnd)
{
    TestDatabase db(TestDatabase::Content::Demo);
    db.storeRolePassword(Password);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("fim.png"));
    QElapsedTimer relogio;
    relogio.start();
    const HostRun run =
        runHost(HostBinary, {QStringLiteral("--config"), writeConfig(dir, db.conninfo()),
                             QStringLiteral("--offscreen"), QStringLiteral("--screenshot"), picture,
                             QStringLiteral("--quit-after"), QStringLiteral("3")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output);
    EXPECT_GE(relogio.elapsed(), 3000); // the screen's first rows did not end the run
    EXPECT_FALSE(QImage(picture).isNull()) << "no picture was saved";
}

TEST(HostProgram, FailsWithAReasonAndWithoutSecrets_WhenItCannotStart)
{
    QTemporaryDir dir;
    // The host alone, away from the module it loads from its own folder.
    const QString lonelyHost = dir.filePath(QStringLiteral("korva-host"));
    ASSERT_TRUE(QFile::copy(HostBinary, lonelyHost));
    TestDatabase db;

    const struct
    {
        QString program;
        QString conninfo; // empty: no configuration file at all
        const char *reason;
    } cases[] = {
        {HostBinary, {}, "configuration file not found"},
        {HostBinary, QStringLiteral(" "), "no database connection configured"},
        {HostBinary, QStringLiteral("host=127.0.0.1 port=1 dbname=korva connect_timeout=5"),
         "cannot connect to the database"},
        {lonelyHost, db.conninfo(), "cannot load the module"},
        // the database keeps another role password than the configured one
        {HostBinary, db.conninfo(), "senha do papel KORVA_USER inválida"},
    };
    for (const auto &c : cases) {
        const QString config = c.conninfo.isEmpty() ? dir.filePath(QStringLiteral("nenhum.ini"))
                                                    : writeConfig(dir, c.conninfo);
        const HostRun run =
            runHost(c.program, {QStringLiteral("--config"), config, QStringLiteral("--offscreen")});
        EXPECT_NE(run.exitCode, 0) << c.reason;
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(c.reason))) << qPrintable(run.output);
        EXPECT_FALSE(run.output.contains(Password)) << qPrintable(run.output);
    }
}

} // namespace
