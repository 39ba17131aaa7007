#include "ModalWatch.h"

#include "ExceptionHook.h"
#include "TestDatabase.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

typedef struct pg_conn PGconn;

namespace {

const QString ModulePath = QStringLiteral(KORVA_MODULE_LIBRARY);

TEST(ModuleExports, TheLibraryExportsTheThreeEntryPointsAndNothingElse)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), ModulePath});
    ASSERT_TRUE(nm.waitForFinished(60000)) << "nm did not run";
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().constData();

    QStringList names;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            names << QString::fromLatin1(fields[2]);
    }
    names.sort();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("DBSync"), QStringLiteral("Ex_F_ProducaoAutomatizada"),
                           QStringLiteral("LibExit")}));
}

// The module as a host loads it, from a configuration file of this test.
class LoadedModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString config = m_dir.filePath(QStringLiteral("station.ini"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(configText().toUtf8());
        file.close();
        qputenv("KORVA_STATION_CONFIG", config.toLocal8Bit());

        m_library = dlopen(ModulePath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        DBSync = reinterpret_cast<decltype(DBSync)>(dlsym(m_library, "DBSync"));
        Ex_F_ProducaoAutomatizada = reinterpret_cast<decltype(Ex_F_ProducaoAutomatizada)>(
            dlsym(m_library, "Ex_F_ProducaoAutomatizada"));
        LibExit = reinterpret_cast<decltype(LibExit)>(dlsym(m_library, "LibExit"));
    }
    void TearDown() override
    {
        if (m_library) {
            if (LibExit)
                LibExit();
            dlclose(m_library);
        }
        qunsetenv("KORVA_STATION_CONFIG");
    }

    virtual QString configText() const
    {
        return QStringLiteral("[station]\ncomputer_name=estacao-modulo\n");
    }

    void *m_library = nullptr;
    void (*DBSync)(void *, PGconn *, void *) = nullptr;
    void (*Ex_F_ProducaoAutomatizada)(void *, bool) = nullptr;
    void (*LibExit)() = nullptr;

private:
    QTemporaryDir m_dir;
};

TEST_F(LoadedModule, TheEntryPointsResolve_TheModulesOwnRoutinesDoNot)
{
    EXPECT_NE(DBSync, nullptr);
    EXPECT_NE(Ex_F_ProducaoAutomatizada, nullptr);
    EXPECT_NE(LibExit, nullptr);
    for (const char *hidden : {"_Z12DataServidorv", "_Z18LeParametrosSessaov", "_Z12TerminalAtualv",
                               "DataModule_Library", "F_Erro", "F_PesquisaGlobal5Report"})
        EXPECT_EQ(dlsym(m_library, hidden), nullptr) << hidden;
}

QWidget *stationWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), "TF_ProducaoAutomatizada") == 0)
            return w;
    }
    return nullptr;
}

class ModuleOnAHostSession : public LoadedModule
{
protected:
    void SetUp() override
    {
        LoadedModule::SetUp();
        m_host = m_db.connect();
        // The host's session reads the clock as this process does, so the modal check passes.
        const double localHours = QDateTime::currentDateTime().offsetFromUtc() / 3600.0;
        exec(QStringLiteral("SET TIME ZONE %1").arg(localHours));
        exec(QStringLiteral("CALL korva.set_nls_parameters()"));
        exec(QStringLiteral("INSERT INTO korva.korva_session (name, c_value, n_value) "
                            "VALUES ('*BDE*LANGUAGE', '2', 1)"));
    }
    void TearDown() override
    {
        LoadedModule::TearDown();
        PQfinish(m_host);
    }
    QString exec(const QString &sql) const
    {
        PGresult *r = PQexec(m_host, sql.toUtf8().constData());
        EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
            << PQresultErrorMessage(r);
        const QString value = PQntuples(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
        PQclear(r);
        return value;
    }

    TestDatabase m_db{TestDatabase::Content::Demo};
    PGconn *m_host = nullptr;
};

TEST_F(ModuleOnAHostSession, DBSyncTakesTheSession_TheScreenOpensOnIt_AndLibExitReleasesAll)
{
    DBSync(nullptr, m_host, nullptr);
    EXPECT_NE(installedExceptionHandler(), nullptr);
    EXPECT_EQ(exec(QStringLiteral("SELECT count(*) FROM korva.korva_session")),
              QStringLiteral("0"));

    Ex_F_ProducaoAutomatizada(nullptr, false);
    QPointer<QWidget> station = stationWindow();
    ASSERT_FALSE(station.isNull()) << "no station screen is shown";
    EXPECT_TRUE(station->testAttribute(Qt::WA_DeleteOnClose));

    LibExit();
    LibExit = nullptr;
    EXPECT_TRUE(station.isNull()) << "a screen left open goes with the module";
    EXPECT_EQ(installedExceptionHandler(), nullptr);
    EXPECT_EQ(exec(QStringLiteral("SELECT 6 * 7")), QStringLiteral("42"))
        << "the host's session stays open";
}

TEST_F(ModuleOnAHostSession, AModalScreenRunsAfterTheClockCheck_AndIsGoneWhenTheCallReturns)
{
    DBSync(nullptr, m_host, nullptr);
    ModalWatch watch;

    Ex_F_ProducaoAutomatizada(nullptr, true);

    ASSERT_EQ(watch.seen().size(), 1);
    EXPECT_EQ(watch.seen().first().className, QStringLiteral("TF_ProducaoAutomatizada"));
    EXPECT_EQ(stationWindow(), nullptr);
}

// The station's own login settings, for a module that connects by itself.
class ModuleWithoutHostSession : public LoadedModule
{
protected:
    void SetUp() override
    {
        m_db.storeRolePassword(QLatin1String(RolePassword));
        LoadedModule::SetUp();
    }
    QString configText() const override
    {
        return QStringLiteral("[database]\nconninfo=\"%1\"\nrole_password=%2\n")
            .arg(m_db.conninfo(), QLatin1String(RolePassword));
    }
    int ownSessions() const
    {
        PGconn *su = m_db.connect(true);
        PGresult *r =
            PQexec(su, "SELECT count(*) FROM pg_stat_activity "
                       "WHERE application_name = 'korva-station' AND datname = current_database()");
        const int count = QByteArray(PQgetvalue(r, 0, 0)).toInt();
        PQclear(r);
        PQfinish(su);
        return count;
    }

    static constexpr auto RolePassword = "PAPEL0DO0MODULO0SEM0HOST01234";
    TestDatabase m_db{TestDatabase::Content::Demo};
};

TEST_F(ModuleWithoutHostSession, TheScreenOpenedBeforeDBSync_RunsOnAConnectionOfTheModulesOwn)
{
    Ex_F_ProducaoAutomatizada(nullptr, false);

    ASSERT_NE(stationWindow(), nullptr);
    EXPECT_EQ(ownSessions(), 1);
    LibExit();
    LibExit = nullptr;
    // The server lets a closed session go on its own time.
    QDeadlineTimer deadline(10000);
    while (ownSessions() != 0 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(ownSessions(), 0) << "the module closes the connection it opened";
}

} // namespace
