/*
 * Checks the box number that GeraNumeroCaixa builds for a production line, against a database
 * seeded once for the whole suite. The seed ties each line to a company and a factory code, so the
 * line id used in a test picks one combination of number picture, suffix setting and factory. The
 * tests share one counter sequence: those that depend on its value set it just before the call,
 * and the others draw whatever comes next.
 */
#include "GeraNumeroCaixa.h"
#include "DataBaseFixture.h"
#include "Query.h"

#include <gtest/gtest.h>

namespace {

class GeraNumeroCaixaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_db = new AttachedDataBase;
        s_db->testDatabase().execute(QStringLiteral(R"(
            INSERT INTO korva_fis.empresa (codigo_empresa, razao_social) VALUES
                (10, 'Sem parametro'), (11, 'Com sufixo'), (12, 'Com formato'), (13, 'Formato e sufixo'),
                (14, 'Sufixo 2');
            INSERT INTO korva_pcp.parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa, imprime_empresa)
            VALUES (11, NULL, 1), (12, '000000000', 0), (13, 'CX0000', 1), (14, '', 2);
            INSERT INTO korva_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, codigo_fabrica)
            VALUES (100, 10, 'sem parametro', '7'), (110, 11, 'fabrica 7', '7'), (111, 11, 'fabrica 1234', '1234'),
                   (112, 11, 'fabrica vazia', NULL), (113, 11, 'fabrica texto', 'A1'),
                   (120, 12, 'formato', '7'), (130, 13, 'formato e sufixo', '25'), (140, 14, 'sufixo 2', '7');
        )"));
    }
    static void TearDownTestSuite() { delete s_db; }

    // The counter value the next call will draw (set as the superuser: the station may only
    // draw from it).
    static void setCounter(qlonglong next)
    {
        // The false makes the next nextval return the given value itself. With true it would
        // return the one after, and a case set to 4711 would come out as 4712.
        s_db->testDatabase().execute(
            QStringLiteral("SELECT setval('korva_pcp.sq_numero_caixa', %1, false)").arg(next));
    }
    static qlonglong drawCounter()
    {
        Query q;
        q.setSql(QStringLiteral("SELECT nextval('korva_pcp.sq_numero_caixa')"));
        q.open();
        return q.value(0).toLongLong();
    }

    static inline AttachedDataBase *s_db = nullptr;
};

} // namespace

TEST_F(GeraNumeroCaixaTest, BuildsTheBodyFromTheCounterAndTheSuffixFromTheFactory)
{
    const struct
    {
        double linha;
        qlonglong counter;
        const char *expected;
    } cases[] = {
        {100, 4711, "00004711"},         // no parameter row: eight digits, no suffix
        {110, 4711, "00004711007"},      // suffix of factory 7
        {111, 4711, "000047111234"},     // a factory of four digits keeps them all
        {120, 4711, "000004711"},        // the company's picture
        {120, 1234567890, "1234567890"}, // a picture is a minimum width
        {130, 42, "CX0042025"},          // picture and suffix
        {140, 42, "00000042"},           // imprime_empresa 2: no suffix; empty picture: default
    };
    for (const auto &c : cases) {
        setCounter(c.counter);
        QString fabrica;
        EXPECT_EQ(GeraNumeroCaixa(c.linha, QStringLiteral("Data_Base"), &fabrica).toStdString(),
                  c.expected)
            << "line " << c.linha;
    }
}

TEST_F(GeraNumeroCaixaTest, AFactoryCodeThatIsNoNumberGivesNoNumberAndLosesTheCounter)
{
    for (double linha : {112.0, 113.0}) {
        setCounter(500);
        EXPECT_EQ(GeraNumeroCaixa(linha, QStringLiteral("Data_Base")), QString()) << linha;
        EXPECT_EQ(drawCounter(), 501); // 500 went to the failed number
    }
}

TEST_F(GeraNumeroCaixaTest, HandsTheFactoryCodeToTheCaller)
{
    QString fabrica = QStringLiteral("antes");
    GeraNumeroCaixa(111, QStringLiteral("Data_Base"), &fabrica);
    EXPECT_EQ(fabrica, QStringLiteral("1234"));
    // The string still holds 1234 from the call above, so an empty result shows that a missing
    // line clears it.
    GeraNumeroCaixa(999, QStringLiteral("Data_Base"), &fabrica); // no such line
    EXPECT_EQ(fabrica, QString());
}

TEST_F(GeraNumeroCaixaTest, AnUnknownDatabaseKeepsTheFactoryCodeAndGivesNoNumber)
{
    // The starting value tells an untouched string from a cleared one, which is where this case
    // differs from a missing line.
    QString fabrica = QStringLiteral("antes");
    EXPECT_EQ(GeraNumeroCaixa(110, QStringLiteral("no_such_db"), &fabrica), QString());
    EXPECT_EQ(fabrica, QStringLiteral("antes"));
}
