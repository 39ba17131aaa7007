/*
 * Runs the real korva-host program as a child process and judges it by its exit code and output.
 * runCheck() writes a station configuration for a test database, cleans the environment, starts
 * the host with --check and collects the outcome. The tests then vary the database, the arguments
 * or the environment: a complete station, one fault at a time, and a line with a simulated PLC.
 * The last test starts the host without --check to see a misspelt key reported.
 */
#include "PlcSimulator.h"
#include "TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString HostBinary = QStringLiteral(KORVA_HOST_BINARY);
// Both stored in the test database and written to the configuration. Being distinctive, it can
// also be searched for in the output, where it must never appear.
const QString Password = QStringLiteral("senha-do-papel-da-verificacao");

struct CheckRun
{
    // Stays -1 when the host does not finish or crashes, which no test accepts as a result.
    int exitCode = -1;
    QString output;
};

// korva-host --check on a configuration of the demo station ESTACAO01; `environment` adds
// to (or, with an empty value, removes from) the host's environment.
CheckRun runCheck(const TestDatabase &db, const QStringList &arguments,
                  const QList<QPair<QString, QString>> &environment = {})
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("korva-station.ini"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    // arg() with two values replaces both markers in one pass, so a "%2" inside the connection
    // string would not be replaced by the password.
    file.write(QStringLiteral("[database]\nconninfo=\"%1\"\nrole_password=%2\n\n"
                              "[session]\ncompany=1\n\n[station]\ncomputer_name=ESTACAO01\n")
                   .arg(db.conninfo(), Password)
                   .toUtf8());
    // Closing flushes the text to disk before the host reads it. The temporary directory lives
    // until this function returns, by which time the host has ended.
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Variables from the developer's or build machine's shell could override the file just
    // written, so they are removed before the case adds its own.
    for (const char *name : {"KORVA_STATION_CONFIG", "KORVA_DB_CONNINFO", "KORVA_DB_USER",
                             "KORVA_DB_PASSWORD", "KORVA_ROLE_PASSWORD", "KORVA_COMPUTER_NAME"})
        env.remove(QString::fromLatin1(name));
    for (const auto &[name, value] : environment) {
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    }
    QProcess host;
    host.setProcessEnvironment(env);
    // Standard error is merged in, so the searches, including the one for the password, cover both
    // streams.
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(HostBinary,
               QStringList{QStringLiteral("--config"), config, QStringLiteral("--check")} +
                   arguments);
    CheckRun run;
    // Also false when the program could not be started at all. After a timeout the host is killed
    // and waited for, so that it is not still running when the QProcess is destroyed.
    if (!host.waitForFinished(120000)) {
        host.kill();
        host.waitForFinished();
        run.output = QStringLiteral("(the check did not finish)");
        return run;
    }
    // An exit code means nothing after a crash, so that case is reported as -1 as well.
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.output = QString::fromUtf8(host.readAll());
    return run;
}

// A port on 127.0.0.1 that nothing listens on (bound, then released).
quint16 portWithoutListener()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, whose number is read before the listener closes.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

TEST(HostCheck, AConfiguredStation_PassesEveryCheck_WithExitCode0)
{
    TestDatabase db(TestDatabase::Content::Demo);
    db.storeRolePassword(Password);
    // the demo station prints to a queue with "Generic" in its name: the test run's print
    // server has one (./run test makes it)
    const CheckRun run = runCheck(db, {});
    // The full output is attached to the failure, because the exit code alone does not tell which
    // check failed.
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output);
    EXPECT_FALSE(run.output.contains(QLatin1String("FAIL"))) << qPrintable(run.output);
    for (const char *item : {"OK    database", "OK    role password", "OK    login's rights",
                             "OK    station ESTACAO01", "OK    printer route GENERIC"})
        EXPECT_TRUE(run.output.contains(QLatin1String(item))) << item << "\n"
                                                              << qPrintable(run.output);
    EXPECT_FALSE(run.output.contains(Password));
}

TEST(HostCheck, EachFault_FailsItsLineWithTheSettingToChange_AndExitCode1)
{
    const QString deadSocket = QStringLiteral("socket://127.0.0.1:%1").arg(portWithoutListener());
    const struct
    {
        const char *fault;
        // Left empty when the fault lies in the environment and not in the data.
        QString setUp; // SQL as the superuser on a fresh demo database
        QStringList arguments;
        // These override the file: runCheck() writes ESTACAO01 there, and KORVA_COMPUTER_NAME set
        // to ESTACAO99 makes the host look for ESTACAO99 instead.
        QList<QPair<QString, QString>> environment;
        QStringList expected; // each in the output
    } casos[] = {
        {"wrong role password",
         {},
         {},
         {{QStringLiteral("KORVA_ROLE_PASSWORD"), QStringLiteral("not-the-role-password")}},
         {QStringLiteral("FAIL  role password: refused by the database"),
          QStringLiteral("database/role_password")}},
        {"unknown station name",
         {},
         {},
         {{QStringLiteral("KORVA_COMPUTER_NAME"), QStringLiteral("ESTACAO99")}},
         {QStringLiteral("FAIL  station ESTACAO99: no row in korva_pcp.parametro_balanca"),
          QStringLiteral("station/computer_name")}},
        {"no print queue for GENERIC",
         {},
         {},
         // a print server with no queue at all: none with "Generic" in its name
         {{QStringLiteral("CUPS_SERVER"), QStringLiteral("/nonexistent/cups.sock")}},
         {QStringLiteral("FAIL  printer route GENERIC"), QStringLiteral("porta_impressora_1")}},
        {"socket:// printer not listening",
         QStringLiteral("UPDATE korva_pcp.parametro_balanca SET porta_impressora_1 = '%1' "
                        "WHERE estacao = 'ESTACAO01' AND codigo_empresa = 1")
             .arg(deadSocket),
         {},
         {},
         {QStringLiteral("FAIL  printer route ") + deadSocket,
          QStringLiteral("does not accept a connection")}},
        {"serial reader missing",
         QStringLiteral("UPDATE korva_pcp.parametro_balanca SET porta_impressora_1 = 'GENERIC', "
                        "porta_leitor = '/nonexistent/leitor' "
                        "WHERE estacao = 'ESTACAO01' AND codigo_empresa = 2"),
         {QStringLiteral("--line"), QStringLiteral("3")},
         {},
         {QStringLiteral("FAIL  reader on /nonexistent/leitor"),
          QStringLiteral("no device /nonexistent/leitor")}},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.fault);
        // A new database for every case, so an update made for one fault cannot cause or hide
        // another.
        TestDatabase db(TestDatabase::Content::Demo);
        db.storeRolePassword(Password);
        if (!caso.setUp.isEmpty())
            db.execute(caso.setUp);
        const CheckRun run = runCheck(db, caso.arguments, caso.environment);
        // Exactly 1, which tells a check that found a fault from a host that crashed or hung,
        // reported as -1.
        EXPECT_EQ(run.exitCode, 1) << qPrintable(run.output);
        for (const QString &text : caso.expected)
            EXPECT_TRUE(run.output.contains(text)) << qPrintable(text) << "\n"
                                                   << qPrintable(run.output);
        EXPECT_FALSE(run.output.contains(Password));
    }
}

// Line 4's PLC (the OPC UA simulator): its endpoint answers and every tag the read step adds
// resolves; a tag name the PLC does not have is named. Nothing is written to the PLC.
TEST(HostCheck, ThePlcOfTheLine_AnswersWithEveryTag_OrTheMissingTagIsNamed)
{
    // One simulator serves both cases, so the words checked at the end cover both runs.
    PlcSimulator plc;
    ASSERT_TRUE(plc.started()) << qPrintable(plc.errors());
    // ready and data-ready as no station leaves them: a check that wrote either would show
    plc.set(QStringLiteral("DSR"), 7);
    plc.set(QStringLiteral("DTR"), 5);
    const QString endpoint = QString::fromLatin1(plc.endpoint());
    const struct
    {
        const char *caso;
        QString dataTag;
        int exitCode;
        // The line to find in the output. For the missing tag it ends in the configured name plus
        // "[0]", the form in which the host asks for the element.
        QString expected;
    } casos[] = {
        {"the simulator's tags", QStringLiteral("ns=1;s=Line1.Data"), 0,
         QStringLiteral("OK    PLC tags")},
        {"a data tag the PLC lacks", QStringLiteral("ns=1;s=Line9.Data"), 1,
         QStringLiteral("FAIL  PLC tags (korva_pcp.parametro_balanca.plc_tag_write_item1, "
                        "plc_tag_identificador, plc_tag_read_item1): the server does not know "
                        "ns=1;s=Line9.Data[0]")},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.caso);
        TestDatabase db(TestDatabase::Content::Demo);
        db.storeRolePassword(Password);
        db.execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET plc_tag_server = '%1', "
                                  "plc_tag_read_item1 = '%2' WHERE estacao = 'ESTACAO01' "
                                  "AND codigo_empresa = 1")
                       .arg(endpoint, caso.dataTag));
        const CheckRun run = runCheck(db, {QStringLiteral("--line"), QStringLiteral("4")});
        EXPECT_EQ(run.exitCode, caso.exitCode) << qPrintable(run.output);
        // Expected in both cases: a missing tag fails the tag line, not the line for the endpoint.
        EXPECT_TRUE(run.output.contains(QStringLiteral("OK    PLC at ") + endpoint))
            << qPrintable(run.output);
        EXPECT_TRUE(run.output.contains(caso.expected)) << qPrintable(run.output);
    }
    // Still the values set before the runs, 7 and 5, read back as text; any write by the host to
    // either word would have changed them.
    EXPECT_EQ(plc.word(QStringLiteral("DSR")), QStringLiteral("7"));
    EXPECT_EQ(plc.word(QStringLiteral("DTR")), QStringLiteral("5"));
}

TEST(HostCheck, AMisspeltKey_IsNamedOnStandardError_AtTheStart)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("korva-station.ini"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    // One known key and one misspelt key, "role_pasword", so the test can see that only the second
    // is reported. The database host does not exist, so no database is needed.
    file.write("[database]\nconninfo=host=/nonexistent\nrole_pasword=x\n");
    file.close();
    QProcess host;
    host.start(HostBinary, {QStringLiteral("--config"), config, QStringLiteral("--offscreen")});
    // Without --check the host must still end by itself, within a minute.
    ASSERT_TRUE(host.waitForFinished(60000));
    // Only standard error is read, so a message printed on standard output would not satisfy the
    // test.
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    EXPECT_TRUE(errors.contains(QLatin1String("unknown configuration key database/role_pasword")))
        << qPrintable(errors);
    EXPECT_FALSE(errors.contains(QLatin1String("database/conninfo"))) << qPrintable(errors);
}

} // namespace
