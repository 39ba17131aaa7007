// Fixed-width layouts: the statement composed from the field definitions, the print file's
// lines, the messages, and the file always removed.
#include "LayoutFixo.h"
#include "ImpressaoFixture.h"

namespace {

// One field together with the record it belongs to; fields with the same registro form one record.
// The members marked SQL go into the statement as they are, so they need NULL, a number or a text
// with its own quotes, while tipo and conteudo are quoted by layoutFixo.
struct Campo
{
    int registro; // record order
    int fixo;
    // C prints conteudo itself, V prints the column that conteudo names, and U prints a column
    // that holds its text as hexadecimal digits.
    const char *tipo;
    const char *conteudo;
    const char *tamanho; // SQL
    const char *formato; // SQL
    // With 1 the value is trimmed and tamanho no longer pads it.
    int elimina;
};

} // namespace

// Adds to the label fixture the means to define a fixed-width layout and to print it. layoutFixo
// stores the definition in the layout, record and field tables, and imprime then runs a complete
// label job to a file and returns the bytes that arrived. Messages are collected by the base
// class, so a test can check both the output and what the operator was told.
class LayoutFixo : public Impressao
{
protected:
    // A fixed-width layout with its records and fields, replacing one of that id.
    static void layoutFixo(int id, const QString &sql, std::initializer_list<Campo> campos,
                           int ativo = 1)
    {
        // The fields go first because they are found through their records; with the records gone,
        // the subselect would find nothing to delete. Clearing both lets two tests use the same
        // id, as happens with 9310.
        executa(
            QStringLiteral("DELETE FROM korva_ven.layout_exp_campo WHERE id_layout_exp_registro"
                           " IN (SELECT id_layout_exp_registro FROM"
                           " korva_ven.layout_exp_registro WHERE id_layout_exp = %1);"
                           " DELETE FROM korva_ven.layout_exp_registro WHERE id_layout_exp = %1")
                .arg(id));
        layout(id, sql, {}, {}, {}, 0, ativo);
        int ordem = 0;
        QList<int> registros;
        for (const Campo &c : campos) {
            // Ids are derived from the layout's: record 2 of layout 9301 is 93012, and its third
            // field is 930103. They stay apart between neighbouring layouts as long as record
            // numbers are below 10 and a layout has fewer than 100 fields.
            const int registro = id * 10 + c.registro;
            // The record is written when its number first appears, so fixo is taken from its first
            // field and ignored on the later ones.
            if (!registros.contains(c.registro)) {
                registros << c.registro;
                executa(QStringLiteral("INSERT INTO korva_ven.layout_exp_registro"
                                       " (id_layout_exp_registro, id_layout_exp, ordem, fixo)"
                                       " VALUES (%1, %2, %3, %4)")
                            .arg(registro)
                            .arg(id)
                            .arg(c.registro)
                            .arg(c.fixo));
            }
            // The count runs on across records instead of starting again, which keeps the field
            // ids unique and the fields of each record in the order listed.
            ++ordem;
            executa(QStringLiteral("INSERT INTO korva_ven.layout_exp_campo (id_layout_exp_campo,"
                                   " id_layout_exp_registro, nome, ordem, tipo, conteudo, tamanho,"
                                   " formato, elimina_espaco_vazio) VALUES (%1, %2, 'C', %3, %4,"
                                   " %5, %6, %7, %8)")
                        .arg(id * 100 + ordem)
                        .arg(registro)
                        .arg(ordem)
                        .arg(lit(QString::fromUtf8(c.tipo)), lit(QString::fromUtf8(c.conteudo)),
                             QString::fromUtf8(c.tamanho), QString::fromUtf8(c.formato))
                        .arg(c.elimina));
        }
    }

    // The label printed to a file port: what the port received ("" when nothing).
    QByteArray imprime(int id, const char *numeroCaixa = "00000123025")
    {
        const QString porta = arquivo("porta");
        // A test may print more than once to this path, and a label that fails would otherwise
        // return the bytes of the one before.
        QFile::remove(porta);
        TEtiqueta etq = pedido(id, porta);
        etq.numeroCaixa = QString::fromLatin1(numeroCaixa);
        // one left by another process (a station killed while printing) is not this label's
        const QString arquivoImpressao =
            QDir::tempPath() + QStringLiteral("/KORVA/etiqueta_") + etq.numeroCaixa;
        QFile::remove(arquivoImpressao);
        roda(etq);
        // This runs for failed prints too, so each test that goes through here also checks that
        // the print file is removed on its path.
        EXPECT_FALSE(QFile::exists(arquivoImpressao)) << "the print file was left behind";
        return conteudo(porta);
    }
};

// The casts decide how a field is formatted: peso is a number and data_validade a timestamp, so
// both go through a format model, while the other two are plain text.
const QString ProdutoSql = QStringLiteral("SELECT CAST(:CODIGO_PRODUTO AS text) AS codigo_produto,"
                                          " CAST(:NUMERO_CAIXA AS text) AS numero_caixa,"
                                          " CAST(:PESO AS numeric) AS peso,"
                                          " CAST(:DATA_VALIDADE AS timestamp) AS data_validade");

TEST_F(LayoutFixo, FixedAndFreeRecords_GiveOneTrimmedLinePerRecord)
{
    // PROD is padded to six characters and keeps its two blanks because 1001 follows. The blanks
    // that pad 1001 to ten end the line and are trimmed. The second record is free, so it needs no
    // size.
    layoutFixo(9301, ProdutoSql,
               {{1, 1, "C", "PROD", "6", "NULL", 0},
                {1, 1, "V", "CODIGO_PRODUTO", "10", "NULL", 0},
                {2, 0, "V", "NUMERO_CAIXA", "NULL", "NULL", 0}});
    // the lines are joined as they go to the port
    EXPECT_EQ(imprime(9301), QByteArray("PROD  100100000123025\r\n"));
    EXPECT_EQ(mensagens(), QStringList());
}

// The layout's use stamp is written once the label went: a stamp that fails (a database
// refusing the write) does not cost the box its label.
TEST_F(LayoutFixo, AUseStampThatFails_StillPrintsTheLabel)
{
    layoutFixo(9320, ProdutoSql, {{1, 0, "V", "NUMERO_CAIXA", "NULL", "NULL", 0}});
    // Created after the layout is stored, since storing it may itself be an update that the
    // trigger would refuse. The WHEN clause keeps the other layouts out of it.
    executa(QStringLiteral(
        "CREATE OR REPLACE FUNCTION teste_falha_carimbo_fixo() RETURNS trigger LANGUAGE plpgsql"
        " AS $$ BEGIN RAISE EXCEPTION 'carimbo recusado'; END $$;"
        " CREATE TRIGGER falha_carimbo_fixo BEFORE UPDATE ON korva_ven.layout_exp"
        " FOR EACH ROW WHEN (NEW.id_layout_exp = 9320)"
        " EXECUTE FUNCTION teste_falha_carimbo_fixo()"));
    const QByteArray impresso = imprime(9320);
    // The database outlives this test, so the trigger must not stay in it.
    executa(QStringLiteral("DROP TRIGGER falha_carimbo_fixo ON korva_ven.layout_exp"));
    EXPECT_EQ(impresso, QByteArray("00000123025\r\n"));
}

TEST_F(LayoutFixo, FieldsInAFixedRecord_ArePaddedUnlessTheyEliminateBlanks)
{
    // The first two fields ignore their sizes of 6 and 10. The bar is padded to two characters,
    // but its blank ends the line and is trimmed away.
    layoutFixo(9302, ProdutoSql,
               {{1, 1, "C", "PROD", "6", "NULL", 1},
                {1, 1, "V", "CODIGO_PRODUTO", "10", "NULL", 1},
                {1, 1, "C", "|", "2", "NULL", 0}});
    EXPECT_EQ(imprime(9302), QByteArray("PROD1001|\r\n"));
}

TEST_F(LayoutFixo, NumbersAndDates_FollowTheirFormatModels)
{
    // In the second record 12,500 has six characters and is filled to 12. The bar after it keeps
    // those six blanks from being trimmed as the end of the line.
    layoutFixo(9303, ProdutoSql,
               {{1, 0, "V", "PESO", "NULL", "'990D00'", 0},
                {1, 0, "C", "/", "NULL", "NULL", 0},
                {1, 0, "V", "DATA_VALIDADE", "NULL", "'DD/MM/YYYY HH24:MI'", 0},
                {2, 1, "V", "PESO", "12", "'9G990D000'", 0},
                {2, 1, "C", "|", "1", "NULL", 0}});
    // a decimal comma; the validity date without its time of day
    EXPECT_EQ(imprime(9303), QByteArray("12,50/13/02/2027 00:0012,500      |\r\n"));
}

TEST_F(LayoutFixo, ColumnsTheLayoutSqlNamesInQuotes_AreReadByTheirOwnNames)
{
    // PostgreSQL turns the unquoted name into lower case, and the field still finds it as PLAIN.
    // The quoted names keep their case and are found exactly as written.
    layoutFixo(9310, QStringLiteral("SELECT 'x' AS \"LOTE\", 'y' AS \"Lote2\", 'z' AS plain"),
               {{1, 0, "V", "LOTE", "NULL", "NULL", 0},
                {1, 0, "V", "Lote2", "NULL", "NULL", 0},
                {1, 0, "V", "PLAIN", "NULL", "NULL", 0}});
    EXPECT_EQ(imprime(9310), QByteArray("xyz\r\n"));
    EXPECT_EQ(mensagens(), QStringList());
}

TEST_F(LayoutFixo, ALayoutWithoutFields_PrintsEmptyLinesThatSendNothing)
{
    layoutFixo(9304, ProdutoSql, {});
    // An empty result stands for a missing port file as well as for an empty one, so this check
    // accepts either.
    EXPECT_EQ(imprime(9304), QByteArray());
    EXPECT_EQ(mensagens(), QStringList());
}

TEST_F(LayoutFixo, EachRowOfTheLayoutSql_WritesItsLinesOnceInOrder)
{
    // SQL promises no row order without ORDER BY. The expected a-b- has both records of the first
    // row before those of the second, and not a record at a time over all rows.
    layoutFixo(9305,
               QStringLiteral("SELECT v AS valor FROM (VALUES ('a', 1), ('b', 2)) t (v, o)"
                              " ORDER BY o"),
               {{1, 0, "V", "VALOR", "NULL", "NULL", 0}, {2, 0, "C", "-", "NULL", "NULL", 0}});
    EXPECT_EQ(imprime(9305), QByteArray("a-b-\r\n"));
}

TEST_F(LayoutFixo, NoRow_ListsTheParametersForTheOperator)
{
    // The request weighs 12.5, so the condition is false: the statement is valid and simply
    // returns no row.
    layoutFixo(9306,
               QStringLiteral("SELECT CAST(:NUMERO_CAIXA AS text) AS numero_caixa WHERE"
                              " CAST(:PESO AS numeric) < 0"),
               {{1, 0, "V", "NUMERO_CAIXA", "NULL", "NULL", 0}});
    EXPECT_EQ(imprime(9306), QByteArray());
    EXPECT_EQ(mensagens(),
              QStringList{QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout "
                                         "(9306) ! Parametros: NUMERO_CAIXA = 00000123025\rPESO = "
                                         "12,5\rTotal parametros: 2")});
}

TEST_F(LayoutFixo, AnInactiveLayout_IsNotPrinted)
{
    layoutFixo(9307, ProdutoSql, {{1, 0, "V", "NUMERO_CAIXA", "NULL", "NULL", 0}}, 0);
    EXPECT_EQ(imprime(9307), QByteArray());
    // Two messages are expected: the first gives the reason, and the second is the general print
    // error, whose last part is the text of the abort that followed.
    EXPECT_EQ(
        mensagens(),
        (QStringList{QStringLiteral("O Layout Informado(9307) encontra-se inativo! Por "
                                    "favor, verifique!"),
                     QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de "
                                    "Impressão !\r9307 - TESTE 9307!\r\rOperation aborted")}));
}

TEST_F(LayoutFixo, AColumnNotInTheResult_IsReported)
{
    // The result does have a column codigo_produto, but an unquoted column must be named in upper
    // case, as the other tests do. The lower-case spelling alone makes this field fail.
    layoutFixo(9308, ProdutoSql, {{1, 0, "V", "codigo_produto", "NULL", "NULL", 0}});
    EXPECT_EQ(imprime(9308), QByteArray());
    EXPECT_EQ(mensagens(),
              QStringList{QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de "
                                         "Impressão !\r9308 - TESTE 9308!\r\rCampo "
                                         "'codigo_produto' não encontrado")});
}

TEST_F(LayoutFixo, UnicodeFields_SendTheDecodedTextStraightToThePort)
{
    // Every four hexadecimal digits are one UTF-16 unit with the low byte first: e900 is U+00E9,
    // 4100 is A and 4200 is B.
    layoutFixo(9309,
               QStringLiteral("SELECT 'e900' || '41004200' AS nome, CAST(:NUMERO_CAIXA AS text)"
                              " AS numero_caixa"),
               {{1, 0, "C", "<", "NULL", "NULL", 0},
                {1, 0, "U", "NOME", "NULL", "NULL", 0},
                {2, 0, "V", "NUMERO_CAIXA", "NULL", "NULL", 0}});
    // The port receives UTF-8, where U+00E9 takes two bytes. The literal is split because A and B
    // are hexadecimal digits too and would be read as part of the \xa9 escape.
    EXPECT_EQ(imprime(9309), QByteArray("<\xc3\xa9"
                                        "AB00000123025\r\n"));
}

TEST_F(LayoutFixo, ABoxNumberWithAnOldPrintFile_TakesATimeStampedName)
{
    layoutFixo(9310, ProdutoSql, {{1, 0, "V", "NUMERO_CAIXA", "NULL", "NULL", 0}});
    const QString antigo = QDir::tempPath() + QStringLiteral("/KORVA/etiqueta_77");
    // The folder may not exist yet when this test runs first or alone.
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/KORVA"));
    {
        // The enclosing block closes the file, so its text is on disk before the job starts.
        QFile f(antigo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("restos\r\n");
    }
    const QString porta = arquivo("porta");
    // imprime cannot be used here: it would delete the old file before the job and then expect it
    // to be gone.
    TEtiqueta etq = pedido(9310, porta);
    etq.numeroCaixa = QStringLiteral("77");
    roda(etq);
    EXPECT_EQ(conteudo(porta), QByteArray("77\r\n"));
    EXPECT_EQ(conteudo(antigo), QByteArray("restos\r\n")); // not ours to remove
    QFile::remove(antigo);
    // The job's own file has a name that the test cannot know in advance, so the pattern looks for
    // anything starting with etiqueta_77. The old file was removed just above and cannot match.
    const QStringList restos = QDir(QDir::tempPath() + QStringLiteral("/KORVA"))
                                   .entryList({QStringLiteral("etiqueta_77*")}, QDir::Files);
    EXPECT_EQ(restos, QStringList());
}

// Calls itemSelecao directly, without a database or a print job, to pin the exact SQL text for
// each combination of record kind, field type, column type and trimming. A column type that cannot
// be printed, such as QByteArray, gives an empty item.
TEST(LayoutFixoItens, EachKindOfField_HasItsSelectItem)
{
    const struct
    {
        bool fixo;
        const char *tipo;
        // A C field reads no column, so its cases pass UnknownType.
        QMetaType::Type coluna;
        bool elimina;
        const char *item;
    } casos[] = {
        {true, "C", QMetaType::UnknownType, false, " RPAD('PROD', 6) AS X1"},
        {true, "C", QMetaType::UnknownType, true, " TRIM('PROD') AS X1"},
        {true, "V", QMetaType::Double, false,
         " RPAD(TRIM(TO_CHAR(\"peso\", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')), 6) AS X1"},
        {true, "V", QMetaType::Double, true,
         " TRIM(TO_CHAR(\"peso\", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')) AS X1"},
        {true, "V", QMetaType::QDateTime, false, " RPAD(TO_CHAR(\"peso\" , '990D00'), 6) AS X1"},
        {true, "U", QMetaType::QString, false, " RPAD(\"peso\", 6) AS X1UNICODE"},
        {true, "V", QMetaType::QString, true, " TRIM(\"peso\") AS X1"},
        {false, "C", QMetaType::UnknownType, false, "'PROD' AS X1"},
        {false, "V", QMetaType::LongLong, false,
         " TO_CHAR(\"peso\", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''') AS X1"},
        {false, "V", QMetaType::LongLong, true,
         " TRIM( TO_CHAR(\"peso\", '990D00', 'NLS_NUMERIC_CHARACTERS='',.''')) AS X1"},
        {false, "V", QMetaType::QDateTime, true, " TRIM( TO_CHAR(\"peso\" , '990D00')) AS X1"},
        {false, "V", QMetaType::QString, false, " \"peso\" AS X1"},
        {false, "V", QMetaType::QByteArray, false, ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.item);
        CampoLayoutFixo campo;
        campo.ordemRegistro = 1;
        campo.registroFixo = c.fixo;
        campo.tipo = QString::fromLatin1(c.tipo);
        campo.conteudo =
            campo.tipo == QLatin1String("C") ? QStringLiteral("PROD") : QStringLiteral("PESO");
        // Size and format are the same in all cases, so the differences come from the other
        // members. The 6 shows up only in fixed records that do not trim, and the format only for
        // numbers and dates.
        campo.tamanho = QStringLiteral("6");
        campo.formato = QStringLiteral("990D00");
        campo.eliminaEspacoVazio = c.elimina;
        // the column as the database names it: an unquoted name in lower case
        EXPECT_EQ(itemSelecao(campo, c.coluna, campo.conteudo.toLower()),
                  QString::fromLatin1(c.item));
    }
}
