/*
 * Gives the peripheral tests a database shared by a whole suite and, for each test, a private
 * temporary folder and a list of the warnings raised. SetUp clears the rows of id 900 that an
 * earlier test left, so a test starts without a header and writes what it needs through the
 * helpers. Warnings reach m_avisos through a presenter that is swapped in for the test and put
 * back in TearDown.
 */
#pragma once

#include "DataBaseFixture.h"
#include "MessageBoxes.h"
#include "PseudoTerminal.h"
#include "WaitUntil.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>

// A station "PERIFERICOS" of company 1 on the demo plant, whose rows each test writes; the
// operator's messages kept instead of shown; the module's temporary folder in a folder of
// the test's own.
class PerifericosTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { s_database = new AttachedDataBase(TestDatabase::Content::Demo); }
    static void TearDownTestSuite()
    {
        delete s_database;
        s_database = nullptr;
    }

protected:
    static constexpr const char *estacao = "PERIFERICOS";

    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        // The rows are cleared here and not in TearDown, so a test that stopped halfway leaves
        // nothing for the next one. Items go first because they name their header by id.
        execute(QStringLiteral("DELETE FROM korva_pcp.parametro_balanca_item WHERE"
                               " id_parametro_balanca = 900;"
                               " DELETE FROM korva_pcp.parametro_balanca WHERE"
                               " id_parametro_balanca = 900"));
        // The lambda holds this fixture's address, so TearDown has to put the old presenter back
        // before the object goes. Answering Ok lets the caller go on without an operator.
        m_presenter = setMessageBoxPresenter([this](const MessageBoxRequest &r) {
            m_avisos << r.caption + QStringLiteral(" | ") + r.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        setMessageBoxPresenter(m_presenter);
        qunsetenv("TMPDIR");
    }

    static void execute(const QString &sql) { s_database->testDatabase().execute(sql); }

    // The station's header with these columns (column = value pairs of SQL text).
    static void cabecalho(const QString &colunas = {}, const QString &valores = {})
    {
        execute(QStringLiteral("INSERT INTO korva_pcp.parametro_balanca (id_parametro_balanca,"
                               " estacao, codigo_empresa%1) VALUES (900, '%2', 1%3)")
                    .arg(colunas.isEmpty() ? QString() : QStringLiteral(", ") + colunas,
                         QLatin1String(estacao),
                         valores.isEmpty() ? QString() : QStringLiteral(", ") + valores));
    }
    static void item(int id, const QString &colunas, const QString &valores)
    {
        // The values are filled in last, so a percent sign in them is not taken for a marker.
        execute(QStringLiteral("INSERT INTO korva_pcp.parametro_balanca_item"
                               " (id_parametro_balanca_item, id_parametro_balanca, %1)"
                               " VALUES (%2, 900, %3)")
                    .arg(colunas)
                    .arg(id)
                    .arg(valores));
    }
    static QString umValor(const char *sql)
    {
        // Anything but exactly one row adds a test failure and gives an empty text; a NULL also
        // reads as empty.
        PGconn *conn = s_database->testDatabase().connect(true);
        PGresult *r = PQexec(conn, sql);
        QString v;
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
            v = QString::fromUtf8(PQgetvalue(r, 0, 0));
        else
            ADD_FAILURE() << PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(conn);
        return v;
    }

    QTemporaryDir m_temp;
    QStringList m_avisos;
    MessageBoxPresenter m_presenter;
    static inline AttachedDataBase *s_database = nullptr;
};
