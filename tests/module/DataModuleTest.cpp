/*
 * Tests the database session of the data module against PostgreSQL. With DBSync the module
 * attaches to the host's connection, enables it with the role password, then turns the hand-over
 * rows of korva_session into parameters and a language. Without DBSync, the first query opens a
 * connection of the module's own. The tests write rows and look at the results through the host,
 * run queries through the module, and compare backend process ids to tell which session served.
 */
#include "ModuleSessionTest.h"

#include "DatabaseError.h"
#include "Query.h"
#include "Transaction.h"
#include "U_KORVA.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Adds the hand-over table and a one-value query to the base fixture, which supplies db, host and
// module.
class DataModuleSession : public ModuleSessionTest
{
protected:
    // The order goes to n_value, which decides the sequence of the parameters. Name and value are
    // pasted into the SQL text, so they must not hold a single quote.
    void handOver(const QString &name, const QString &value, int order) const
    {
        host->exec(QStringLiteral("INSERT INTO korva.korva_session (name, c_value, n_value) "
                                  "VALUES ('%1', '%2', %3)")
                       .arg(name, value)
                       .arg(order));
    }
    // Only % is a wildcard in the default pattern; the asterisks are literal. LIKE is
    // case-sensitive, so *BDE* and *bde* rows are counted apart.
    int handOverRowsLeft(const QString &pattern = QStringLiteral("*BDE*%")) const
    {
        return host
            ->scalar(QStringLiteral("SELECT count(*) FROM korva.korva_session "
                                    "WHERE name LIKE '%1'")
                         .arg(pattern))
            .toInt();
    }
    // The query is given no connection, so it runs on the module's. Callers ask for PID although
    // the alias is pid: field names are found in either case.
    static QVariant ask(const QString &sql, const QString &field)
    {
        Query q;
        q.setSql(sql);
        q.open();
        return q.value(field);
    }
};

TEST_F(DataModuleSession, HandOverRowsBecomeTheParameters_SetTheLanguage_AndAreConsumed)
{
    handOver(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    handOver(QStringLiteral("*BDE*USER NAME"), QStringLiteral("operador"), 2);

    module->DBSync(host->handle());

    // The marker is cut off and the rest joined to the value: *BDE*LANGUAGE with 3 becomes
    // LANGUAGE=3.
    EXPECT_EQ(module->Database1.params(),
              (QStringList{QStringLiteral("LANGUAGE=3"), QStringLiteral("USER NAME=operador")}));
    EXPECT_EQ(module->siLangDispatcher_Main->activeLanguage(), LanguageDispatcher::English);
    EXPECT_EQ(handOverRowsLeft(), 0);
    EXPECT_TRUE(module->Database1.isAttached());
}

TEST_F(DataModuleSession, OnlyNamesBeginningWithTheMarkerAreTaken_AndEveryMarkerIsRemoved)
{
    // Were this row taken, the language would become 2; the check for Portuguese below proves that
    // it was not.
    handOver(QStringLiteral("X*BDE*LANGUAGE"), QStringLiteral("2"), 1);
    // Both markers go, not just the leading one, which leaves A and B joined as AB.
    handOver(QStringLiteral("*BDE*A*BDE*B"), QStringLiteral("valor"), 2);
    handOver(QStringLiteral("*bde*C"), QStringLiteral("minusculo"), 3);

    module->DBSync(host->handle());

    EXPECT_EQ(module->Database1.params(), QStringList{QStringLiteral("AB=valor")});
    EXPECT_EQ(module->siLangDispatcher_Main->activeLanguage(), LanguageDispatcher::Portuguese);
    EXPECT_EQ(handOverRowsLeft(QStringLiteral("%BDE%")), 1)
        << "the row with the marker in the middle stays";
    EXPECT_EQ(handOverRowsLeft(QStringLiteral("%bde%")), 1) << "the lower-case marker is no marker";
}

TEST_F(DataModuleSession, RowsAreTakenInTheirOrderNumber)
{
    // Inserted in reverse, so that reading in insertion order would fail the test.
    handOver(QStringLiteral("*BDE*SEGUNDO"), QStringLiteral("2"), 20);
    handOver(QStringLiteral("*BDE*PRIMEIRO"), QStringLiteral("1"), 10);

    module->DBSync(host->handle());

    EXPECT_EQ(module->Database1.params(),
              (QStringList{QStringLiteral("PRIMEIRO=1"), QStringLiteral("SEGUNDO=2")}));
}

// "abc", "2.0" and the empty text are not integers, and 7 is an integer without a language; each
// gives 1. The same module serves every row, so a 3 placed before a fallback row shows that the
// language is reset and not merely left as it was.
TEST_F(DataModuleSession, LanguageIsTheParameterAsAnInteger_OtherwisePortuguese)
{
    const struct
    {
        const char *value; // nullptr: no LANGUAGE row
        int language;
    } cases[] = {
        {"3", 3}, {"abc", 1}, {"2", 2}, {nullptr, 1}, {"3", 3}, {"2.0", 1}, {"", 1}, {"7", 1},
    };
    for (const auto &c : cases) {
        // A null value writes no row at all, unlike "", which writes a row with an empty value.
        // Each DBSync consumes its row, so the cases do not mix.
        if (c.value)
            handOver(QStringLiteral("*BDE*LANGUAGE"), QString::fromLatin1(c.value), 1);
        module->DBSync(host->handle());
        EXPECT_EQ(module->siLangDispatcher_Main->activeLanguage(), c.language)
            << "LANGUAGE=" << (c.value ? c.value : "(none)");
    }
}

TEST_F(DataModuleSession, AnEmptyHandOver_LeavesNoParameters_AndTheHostSessionServes)
{
    module->DBSync(host->handle());

    EXPECT_TRUE(module->Database1.params().isEmpty());
    // Equal process ids show that the module's query ran on the host's session and not on a second
    // connection.
    EXPECT_EQ(
        ask(QStringLiteral("SELECT pg_backend_pid() AS pid"), QStringLiteral("PID")).toString(),
        host->scalar(QStringLiteral("SELECT pg_backend_pid()")));
    EXPECT_EQ(UsuarioAtual(), QStringLiteral("operador"));
}

TEST_F(DataModuleSession, AFailingHandOverRead_KeepsThePreviousParametersAndLanguage)
{
    handOver(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    module->DBSync(host->handle());
    const QStringList before = module->Database1.params();

    // Written before BEGIN, so the ROLLBACK below does not undo it and the final count can find
    // it.
    handOver(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2"), 1);
    // An aborted transaction makes every further statement of the session fail.
    host->exec(QStringLiteral("BEGIN"));
    // The division by zero aborts the open transaction; PostgreSQL then refuses every statement
    // until a ROLLBACK, including the reading of the hand-over.
    EXPECT_THROW(host->exec(QStringLiteral("SELECT 1 / 0")), std::runtime_error);

    EXPECT_THROW(module->DBSync(host->handle()), DatabaseError);
    EXPECT_EQ(module->Database1.params(), before);
    EXPECT_TRUE(module->Database1.isAttached());
    EXPECT_EQ(module->siLangDispatcher_Main->activeLanguage(), LanguageDispatcher::English);

    // The count below runs on this same session and would fail inside the aborted transaction.
    host->exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(handOverRowsLeft(), 1) << "the rows of a failed hand-over stay for the next one";
}

TEST_F(DataModuleSession, DBSyncEnablesTheRoleWithTheConfiguredPassword_AWrongOneFailsIt)
{
    // The row is waiting before the password goes wrong. That it is still there afterwards shows
    // that the role is enabled before the hand-over is read.
    handOver(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    StationConfig config = StationConfig::current();
    config.rolePassword = QStringLiteral("SENHAERRADA");
    StationConfig::setCurrent(config);
    const QStringList before = module->Database1.params();

    try {
        module->DBSync(host->handle());
        FAIL() << "a wrong role password went unnoticed";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("senha do papel KORVA_USER inválida")))
            << e.what();
    }
    EXPECT_EQ(module->Database1.params(), before) << "the hand-over was not read";
    EXPECT_EQ(handOverRowsLeft(), 1);

    // No role password configured: nothing to enable, the hand-over goes on.
    config.rolePassword.clear();
    StationConfig::setCurrent(config);
    // The row left by the failed call is picked up now, which gives LANGUAGE=3.
    module->DBSync(host->handle());
    EXPECT_EQ(module->Database1.params(), QStringList{QStringLiteral("LANGUAGE=3")});
    EXPECT_EQ(UsuarioAtual(), QStringLiteral("operador"));
    EXPECT_EQ(
        ask(QStringLiteral("SELECT current_user AS papel"), QStringLiteral("PAPEL")).toString(),
        QStringLiteral("operador"))
        << "the attached session takes no role by SET ROLE";
}

TEST_F(DataModuleSession,
       AfterTheHostsSessionIsLost_TheNextQueryRunsOnANewSessionWithWhatTheOldOneHad)
{
    // The company lives in the database session, so it is lost with the backend unless the module
    // sets it again on the new one.
    host->exec(QStringLiteral("CALL pkg_korva.set_empresa(4)"));
    handOver(QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3"), 1);
    handOver(QStringLiteral("*BDE*USER NAME"), QStringLiteral("operador"), 2);
    module->DBSync(host->handle());
    const QString first = host->scalar(QStringLiteral("SELECT pg_backend_pid()"));

    // Ends the server side only; the client finds out with its next statement, which is the query
    // below.
    db->terminateBackend(first.toInt());

    // Gathers all the session state in one row, so that a single statement both triggers the
    // reconnection and reports its result. Each hand-over row is written as name=value@order.
    const QString sessao =
        QStringLiteral("SELECT pg_backend_pid() AS pid, pkg_korva.get_empresa() AS empresa, "
                       "current_setting('DateStyle') AS estilo, current_user AS papel, "
                       "(SELECT string_agg(name || '=' || c_value || '@' || n_value, ';' "
                       "ORDER BY n_value) FROM korva.korva_session) AS linhas");
    Query q;
    q.setSql(sessao);
    q.open();
    EXPECT_NE(q.value(QStringLiteral("PID")).toString(), first);
    EXPECT_EQ(q.value(QStringLiteral("EMPRESA")).toDouble(), 4.0);
    EXPECT_EQ(q.value(QStringLiteral("ESTILO")).toString(), QStringLiteral("ISO, DMY"));
    EXPECT_EQ(q.value(QStringLiteral("PAPEL")).toString(), QStringLiteral("operador"));
    // DBSync had consumed these rows. The new session holds them again, with their markers and
    // order numbers.
    EXPECT_EQ(q.value(QStringLiteral("LINHAS")).toString(),
              QStringLiteral("*BDE*LANGUAGE=3@1;*BDE*USER NAME=operador@2"));
    EXPECT_TRUE(module->Database1.isAttached());
    EXPECT_EQ(host->scalar(QStringLiteral("SELECT pg_backend_pid()")),
              q.value(QStringLiteral("PID")).toString())
        << "the host's handle is the one reset";
    EXPECT_EQ(EmpresaAtual().toInt(), 4);
}

// Outside a transaction a lost session is replaced unnoticed. Inside one that would run the
// statement without the work done before it, so the loss must reach the caller.
TEST_F(DataModuleSession, ASessionLostInsideATransaction_FailsTheStatementAsAConnectionLoss)
{
    module->DBSync(host->handle());
    const QString first = host->scalar(QStringLiteral("SELECT pg_backend_pid()"));
    {
        Transaction transaction(module->Database1);
        db->terminateBackend(first.toInt());
        try {
            UsuarioAtual();
            FAIL() << "the statement ran without its transaction";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.isConnectionLost()) << e.what();
        }
    }
    // The transaction object is gone by now, so the next query may connect again, on a backend
    // with another process id.
    EXPECT_EQ(UsuarioAtual(), QStringLiteral("operador"));
    EXPECT_NE(host->scalar(QStringLiteral("SELECT pg_backend_pid()")), first);
}

// An attached connection belongs to the host: the module uses its handle but must not close it.
TEST_F(DataModuleSession, ReleasingTheDataModuleLeavesTheHostConnectionOpen)
{
    module->DBSync(host->handle());
    module.reset();

    EXPECT_EQ(host->scalar(QStringLiteral("SELECT 41 + 1")), QStringLiteral("42"));
}

TEST_F(DataModuleSession, DBSync_EnablesTheHostsSession_WhenARolePasswordIsConfigured)
{
    const struct
    {
        const char *senha;
        const char *habilitada;
    } casos[] = {
        {TestRolePassword, "t"},
        // none configured: nothing to enable with, the station only reads
        {"", "f"},
    };
    for (const auto &c : casos) {
        StationConfig config = StationConfig::current();
        config.rolePassword = QString::fromLatin1(c.senha);
        StationConfig::setCurrent(config);
        module.reset(); // one "Data_Base" at a time
        // Each row needs a new host session, since one enabled by the first row would still be
        // enabled in the second. The module is released first because it is attached to the old
        // host's handle.
        host = std::make_unique<HostConnection>(*db);
        module = std::make_unique<TDataModule_Library>();

        module->DBSync(host->handle());

        // The result is compared as text, and PostgreSQL writes a boolean as t or f.
        EXPECT_EQ(host->scalar(QStringLiteral("SELECT korva.sessao_habilitada()")),
                  QLatin1String(c.habilitada))
            << "role password '" << c.senha << "'";
    }
}

TEST_F(DataModuleSession, DBSync_WithAWrongRolePassword_Fails)
{
    StationConfig config = StationConfig::current();
    config.rolePassword = QStringLiteral("SENHAERRADA");
    StationConfig::setCurrent(config);

    EXPECT_THROW(module->DBSync(host->handle()), DatabaseError);
    // The host's session must remain usable after the failure, merely not enabled.
    EXPECT_EQ(host->scalar(QStringLiteral("SELECT korva.sessao_habilitada()")),
              QStringLiteral("f"));
}

// The first open() connects on demand. Connected but not attached, with a process id other than
// the host's, means a session of the module's own. Company 2, and not the fallback 1 of the next
// test, shows that a default was applied.
TEST_F(DataModuleSession, AQueryBeforeDBSync_ConnectsByItself_EnabledWithFormatsAndCompany)
{
    Query q;
    q.setSql(QStringLiteral("SELECT CAST(korva.sessao_habilitada() AS integer) AS habilitada, "
                            "current_user AS papel, session_user AS login, "
                            "current_setting('DateStyle') AS estilo, "
                            "pkg_korva.get_empresa() AS empresa, pg_backend_pid() AS pid"));
    q.open();

    EXPECT_FALSE(module->Database1.isAttached());
    EXPECT_TRUE(module->Database1.isConnected());
    EXPECT_EQ(q.value(QStringLiteral("HABILITADA")).toInt(), 1);
    EXPECT_EQ(q.value(QStringLiteral("PAPEL")).toString(), QStringLiteral("operador"));
    EXPECT_EQ(q.value(QStringLiteral("LOGIN")).toString(), QStringLiteral("operador"));
    EXPECT_EQ(q.value(QStringLiteral("ESTILO")).toString(), QStringLiteral("ISO, DMY"));
    EXPECT_EQ(q.value(QStringLiteral("EMPRESA")).toDouble(), 2.0);
    EXPECT_NE(q.value(QStringLiteral("PID")).toString(),
              host->scalar(QStringLiteral("SELECT pg_backend_pid()")));
}

TEST_F(DataModuleSession, TheDefaultCompanyOfAConnectionOfItsOwn_IsTheParameter_Else1)
{
    const struct
    {
        const char *line;
        double empresa;
    } cases[] = {
        {"DEFAULT COMPANY=3", 3},     {"DEFAULT COMPANY=abc", 1},
        {"DEFAULT COMPANY=2", 2},     {nullptr, 1},
        {"DEFAULT COMPANY=1,5", 1.5},
    };
    for (const auto &c : cases) {
        // The default company is applied on connecting, so the connection is closed to make the
        // next query open a new one with the changed parameters.
        module->Database1.close();
        QStringList params = TDataModule_Library::configuredParams(StationConfig::current());
        // Drops the configured company line, so that the case's own line, or none, is what counts.
        // The value may have a decimal comma: 1,5 gives 1.5, while abc falls back to 1.
        params.removeIf(
            [](const QString &l) { return l.startsWith(QLatin1String("DEFAULT COMPANY=")); });
        if (c.line)
            params.append(QString::fromLatin1(c.line));
        module->Database1.setParams(params);
        EXPECT_EQ(ask(QStringLiteral("SELECT pkg_korva.get_empresa() AS e"), QStringLiteral("E"))
                      .toDouble(),
                  c.empresa)
            << (c.line ? c.line : "(none)");
    }
}

// Connecting happens inside the query, so the password error comes out of UsuarioAtual(). No
// connection without its role may remain open afterwards.
TEST_F(DataModuleSession, AWrongRolePassword_FailsTheQueryThatConnected)
{
    StationConfig config = StationConfig::current();
    config.rolePassword = QStringLiteral("SENHAERRADA");
    StationConfig::setCurrent(config);

    try {
        UsuarioAtual();
        FAIL() << "the connection of its own must fail";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("senha do papel KORVA_USER inválida")))
            << e.what();
    }
    EXPECT_FALSE(module->Database1.isConnected());
}

TEST_F(DataModuleSession, WithoutATranslationFileBesideTheProgram_TheLocalizerStaysInactive)
{
    // A translation file lying beside the test program would make the check below meaningless, so
    // the test stops here if there is one.
    ASSERT_FALSE(QFileInfo::exists(TDataModule_Library::translationFilePath()));
    EXPECT_FALSE(module->cxLocalizer.isActive());
}

// With three sections the second one, English, is used; with a single section the last one is,
// here Portuguese. Both files go through the same module, so the second load must also replace the
// texts of the first.
TEST_F(DataModuleSession, ATranslationFile_GivesTheTextsOfItsSecondLanguage_OrOfItsLast)
{
    QTemporaryDir dir;
    const struct
    {
        const char *contents;
        const char *language;
        const char *text;
    } cases[] = {
        {"[Portuguese]\nFiltro=Filtrar\n[English]\nFiltro=Filter\n[Spanish]\nFiltro=Filtrar ES\n",
         "English", "Filter"},
        {"[Portuguese]\nFiltro=Filtrar\n", "Portuguese", "Filtrar"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("traducao%1.ini").arg(++n));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
        // Closing writes the buffered text to disk before the module reads the file by its path.
        file.close();

        module->loadTranslations(path);
        EXPECT_TRUE(module->cxLocalizer.isActive());
        EXPECT_EQ(module->cxLocalizer.language(), QString::fromLatin1(c.language));
        EXPECT_EQ(module->cxLocalizer.text(QStringLiteral("Filtro")), QString::fromLatin1(c.text));
    }
}

} // namespace
