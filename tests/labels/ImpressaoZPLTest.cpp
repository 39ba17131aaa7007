// ZPL layouts: the program of the station's resolution, the layout's checks, the parameters
// and one label per row of the layout's SQL.
#include "EtiquetaZPL.h"
#include "ImpressaoFixture.h"
#include "KorvaError.h"
#include "TParametrosEtiqueta.h"

namespace {

// The column comes back in lower case while the layouts write the marker as <<NUMERO_CAIXA>>, so
// these tests also rely on markers matching without regard to case.
const QString CaixaSql = QStringLiteral("SELECT CAST(:NUMERO_CAIXA AS text) AS numero_caixa");

// The error text ImprimeLayoutZPL raised, or empty when it printed.
QString erroDe(const TParametrosEtiquetaList &lista, const QString &porta, double id,
               const QString &resolucao = {}, const QString &sqlFixa = {})
{
    // An empty result says only that no KorvaError was raised, since the return value of the print
    // is dropped. Tests that care whether a label went out must look at the port as well. An
    // exception of another type is not caught here and fails the test.
    try {
        ImprimeLayoutZPL(lista, porta, sqlFixa, id, resolucao);
        return {};
    } catch (const KorvaError &e) {
        return e.message();
    }
}

// The query is never opened. It only parses the SQL for its parameter names, and the list is then
// filled with the request's values for those names, so a list built from one SQL may lack what
// another needs.
TParametrosEtiquetaList parametrosDe(const TEtiqueta &etq, const QString &sql)
{
    TParametrosEtiquetaList lista;
    Query q;
    q.setSql(sql);
    montaParametrosPadrao(lista, etq, q.paramNames(), TipoLayout::ZPL, QStringLiteral("data_base"));
    return lista;
}

} // namespace

TEST_F(Impressao, TheBoxNumberMarker_ReachesThePrinterInItsPlace)
{
    layout(9101, CaixaSql, QStringLiteral("^XA^FD<<NUMERO_CAIXA>>^FS^XZ"));
    const QString porta = arquivo("zebra");
    const TEtiqueta etq = pedido(9101, porta);
    EXPECT_TRUE(ImprimeLayoutZPL(parametrosDe(etq, CaixaSql), porta, {}, 9101, {}));
    // A port that is a file path receives the label followed by CR LF, whereas the captured queue
    // jobs further down hold the label text alone.
    EXPECT_EQ(conteudo(porta), QByteArray("^XA^FD00000123025^FS^XZ\r\n"));
}

TEST_F(Impressao, ALayoutSqlOfThreeRows_PrintsThreeLabelsAndStampsTheLayout)
{
    // layout() does not touch data_utilizacao, so a stamp from an earlier print of this row would
    // survive it and satisfy the last check. Clearing it first means that a value found there
    // comes from this print.
    executa(QStringLiteral("UPDATE korva_ven.layout_exp SET data_utilizacao = NULL"
                           " WHERE id_layout_exp = 9102"));
    layout(9102, QStringLiteral("SELECT 'r' || n AS linha FROM generate_series(1, 3) n"),
           QStringLiteral("^XA^FD<<LINHA>>^FS^XZ"));
    EXPECT_TRUE(
        ImprimeLayoutZPL(TParametrosEtiquetaList(), QStringLiteral("GENERIC"), {}, 9102, {}));
    // Each row becomes a job of its own, in the order of the rows.
    EXPECT_EQ(recebidos(*s_generico, 3),
              (QByteArrayList{"^XA^FDr1^FS^XZ", "^XA^FDr2^FS^XZ", "^XA^FDr3^FS^XZ"}));
    Query usado;
    usado.setSql(QStringLiteral("SELECT data_utilizacao FROM korva_ven.layout_exp"
                                " WHERE id_layout_exp = 9102"));
    usado.open();
    EXPECT_FALSE(usado.value(0).isNull());
}

TEST_F(Impressao, Numbers_PrintWithAllTheirDigits)
{
    // Each column could lose digits in its own way: the first has 18 digits, more than a double
    // holds exactly, 12.50 must keep its last zero, 0.1 must not show its binary remainder, and
    // 1e17 must not print with an exponent. The decimal point becomes a comma.
    layout(9120,
           QStringLiteral("SELECT 123456789012345678::numeric AS grande, 12.50::numeric AS peso,"
                          " 0.1::float8 AS fracao, 1e17::float8 AS dobro"),
           QStringLiteral("<<GRANDE>>|<<PESO>>|<<FRACAO>>|<<DOBRO>>"));
    const QString porta = arquivo("numeros");
    EXPECT_TRUE(ImprimeLayoutZPL(TParametrosEtiquetaList(), porta, {}, 9120, {}));
    EXPECT_EQ(conteudo(porta), QByteArray("123456789012345678|12,50|0,1|100000000000000000\r\n"));
}

TEST_F(Impressao, ALayoutSqlWithoutRows_PrintsNothingAndSucceeds)
{
    layout(9103, QStringLiteral("SELECT 1 AS a WHERE false"), QStringLiteral("^XA<<A>>^XZ"));
    const QString porta = arquivo("nada");
    EXPECT_TRUE(ImprimeLayoutZPL(TParametrosEtiquetaList(), porta, {}, 9103, {}));
    EXPECT_FALSE(QFile::exists(porta));
}

TEST_F(Impressao, TheLayoutsChecks_StopThePrintWithTheirMessages)
{
    // Each layout has a gap only where its cases look, with the other fields filled so that no
    // other check can answer first. Blank text counts as empty just as NULL does: 9105 has a space
    // at 203 dpi and NULL at 300 dpi. Layout 9107 is complete but is not marked as ZPL, and gets
    // the same message as 4711, which has no row.
    layout(9104, QStringLiteral("  "), QStringLiteral("^XA^XZ"), QStringLiteral("^XA^XZ"),
           QStringLiteral("^XA^XZ"));
    layout(9105, CaixaSql, QStringLiteral(" "), QString(), QStringLiteral("^XA^XZ"));
    layout(9106, CaixaSql, QStringLiteral("^XA^XZ"), QStringLiteral("^XA^XZ"), QString());
    layout(9107, CaixaSql, QStringLiteral("^XA^XZ"), QString(), QString(), 0);
    const struct
    {
        double id;
        const char *resolucao;
        const char *mensagem;
    } casos[] = {
        {9104, "1",
         "O campo Comando SQL do Layout Etiqueta (9104) está vazio. Por favor verifique."},
        {9105, "1",
         "O campo Código ZPL 203 dpi do Layout Etiqueta (9105) está vazio. Por favor verifique."},
        {9105, "2",
         "O campo Código ZPL 300 dpi do Layout Etiqueta (9105) está vazio. Por favor verifique."},
        {9106, "3",
         "O campo Código ZPL 600 dpi do Layout Etiqueta (9106) está vazio. Por favor verifique."},
        {9107, "1", "Layout Etiqueta (9107) não localizado. Por favor verifique."},
        {4711, "1", "Layout Etiqueta (4711) não localizado. Por favor verifique."},
    };
    const QString porta = arquivo("zebra");
    const TParametrosEtiquetaList lista = parametrosDe(pedido(0, porta), CaixaSql);
    for (const auto &c : casos) {
        SCOPED_TRACE(c.mensagem);
        EXPECT_EQ(erroDe(lista, porta, c.id, QString::fromLatin1(c.resolucao)),
                  QString::fromUtf8(c.mensagem));
    }
    // The cases share one port, so a single look at the end covers them all.
    EXPECT_FALSE(QFile::exists(porta));
}

TEST_F(Impressao, TheResolution_ChoosesTheProgram)
{
    // Each program prints its own resolution, so the text at the port tells which one was chosen.
    layout(9108, CaixaSql, QStringLiteral("203"), QStringLiteral("300"), QStringLiteral("600"));
    const struct
    {
        const char *caso;
        const char *estacao;   // computer name
        const char *resolucao; // the station row's, SQL
        const char *argumento; // the call's
        QByteArray impresso;   // empty: nothing sent
    } casos[] = {
        {"argument 2", "ESTACAO01", "'1'", "2", "300\r\n"},
        {"argument 3", "ESTACAO01", "'1'", "3", "600\r\n"},
        {"station 1", "ESTACAO01", "'1'", "", "203\r\n"},
        {"station 2", "ESTACAO01", "'2'", "", "300\r\n"},
        {"station 3", "ESTACAO01", "'3'", "", "600\r\n"},
        {"station without a row", "SEM_LINHA", "'3'", "", "203\r\n"},
        {"station 4: no program, no error", "ESTACAO01", "'4'", "", ""},
        {"station empty: no program, no error", "ESTACAO01", "NULL", "", ""},
    };
    // The first case has '1' in the station's row and 2 in the call, and prints 300: the argument
    // wins. An empty argument falls back to the station's row, and a station without a row gets
    // 203.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // The update goes to ESTACAO01 even when the case runs as SEM_LINHA. That case therefore
        // has a '3' in another station's row, and printing 203 instead of 600 shows that the row
        // was not used.
        executa(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET"
                               " resolucao_impressora_zebra = %1 WHERE estacao = 'ESTACAO01'")
                    .arg(QString::fromLatin1(c.resolucao)));
        StationConfig config = StationConfig::current();
        config.computerName = QString::fromLatin1(c.estacao);
        StationConfig::setCurrent(config);
        // A port file for each case, so that no content can be left from the one before.
        const QString porta = arquivo(c.caso);
        const TEtiqueta etq = pedido(9108, porta);
        EXPECT_EQ(
            erroDe(parametrosDe(etq, CaixaSql), porta, 9108, QString::fromLatin1(c.argumento)),
            QString());
        EXPECT_EQ(conteudo(porta), c.impresso);
    }
    // The database is shared by the suite and the last case leaves the column NULL, with which
    // nothing prints. Later tests that pass no resolution need the '1' back.
    executa(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET resolucao_impressora_zebra = '1'"
                           " WHERE estacao = 'ESTACAO01'"));
}

TEST_F(Impressao, AParameterTheRoutineDoesNotOffer_StopsThePrint)
{
    // The message repeats the name as the SQL spells it: LOTE from the layout in the first check,
    // Lote from the override in the second.
    layout(9109, QStringLiteral("SELECT :LOTE AS lote"), QStringLiteral("^XA<<LOTE>>^XZ"));
    layout(9110, CaixaSql, QStringLiteral("^XA<<NUMERO_CAIXA>>^XZ"));
    const QString porta = arquivo("zebra");
    const TEtiqueta etq = pedido(9109, porta);
    EXPECT_EQ(erroDe(parametrosDe(etq, QStringLiteral("SELECT :LOTE AS lote")), porta, 9109),
              QStringLiteral("Parâmetro (LOTE) informado no SQL do Layout de Etiqueta (9109) não "
                             "previsto na Rotina de Impressão"));
    // the list is built from the layout's own SQL, so an override cannot bring its own
    EXPECT_EQ(erroDe(parametrosDe(etq, CaixaSql), porta, 9110, {},
                     QStringLiteral("SELECT :NUMERO_CAIXA || :Lote AS numero_caixa")),
              QStringLiteral("Parâmetro (Lote) informado no SQL do Layout de Etiqueta (9110) não "
                             "previsto na Rotina de Impressão"));
    EXPECT_FALSE(QFile::exists(porta));
}

TEST_F(Impressao, AValueThatCannotTakeItsType_NamesParameterValueAndType)
{
    layout(9111, QStringLiteral("SELECT CAST(:PESO AS text) AS peso"), QStringLiteral("<<PESO>>"));
    TParametrosEtiquetaList lista;
    // The list is filled by hand because the request holds its weight as a double and could not
    // carry this text. The type 6 at the end of the message is the numeric value of ftFloat.
    lista.Add({QStringLiteral("PESO"), QStringLiteral("doze"), ftFloat});
    EXPECT_EQ(
        erroDe(lista, arquivo("zebra"), 9111),
        QStringLiteral("Atenção Problemas no parâmetro PESO com valor doze e tipo de dados 6"));
}

TEST_F(Impressao, TheStandardParameters_BindTheRequestsValues)
{
    // The values are joined into one column, and a NULL would turn the whole text into NULL. That
    // is why CLIENTE, which the request leaves unset, goes through coalesce.
    const QString sql = QStringLiteral(
        "SELECT CAST(:numero_caixa AS text) || '|' || CAST(:PESO AS text) || '|' ||"
        " CAST(:QUANTIDADE AS text) || '|' || CAST(:CODIGO_PRODUTO AS text) || '|' ||"
        " to_char(CAST(:DATA_VALIDADE AS timestamp), 'DD/MM/YYYY HH24:MI') || '|' ||"
        " CAST(:CODIGO_EMPRESA AS text) || '|' || CAST(:MAQUINA AS text) || '|' ||"
        " coalesce(CAST(:CLIENTE AS text), 'nulo') AS tudo");
    layout(9112, sql, QStringLiteral("<<TUDO>>"));
    const QString porta = arquivo("zebra");
    TEtiqueta etq = pedido(9112, porta);
    TParametrosEtiquetaList lista = parametrosDe(etq, sql);
    EXPECT_EQ(lista.Count(), 8);
    // The SQL writes this parameter in lower case, yet the entry is found by, and carries, the
    // upper-case name.
    EXPECT_EQ(lista.Params(QStringLiteral("NUMERO_CAIXA"))->nome, QStringLiteral("NUMERO_CAIXA"));
    // The weight keeps its point, 12.5, because the server turned it into text; a numeric column
    // would have printed with a comma. QUANTIDADE is the request's qtdPC of 10, not its single
    // label.
    EXPECT_EQ(erroDe(lista, porta, 9112), QString());
    // the line's company, the station's scale row of the demo
    EXPECT_EQ(conteudo(porta),
              QByteArray("00000123025|12.5|10|1001|13/02/2027 10:30|1|1|nulo\r\n"));
}
