// Marker substitution of ZPL labels: the program as the printer receives it for one row.
#include "EtiquetaZPL.h"

#include <gtest/gtest.h>

namespace {

struct Caso
{
    const char *caso;
    const char *modelo;
    QStringList colunas;
    QStringList valores;
    const char *etiqueta;
};

// Taking the array by reference keeps its length N in the type, so a table can grow without a
// count being kept beside it. EXPECT_EQ does not stop the loop, so one failing row does not hide
// the rows after it.
template <std::size_t N>
void confere(const Caso (&casos)[N])
{
    for (const Caso &c : casos) {
        // Every row fails on the same source line; the trace adds the row's name to the message
        // for this pass of the loop.
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(substituiMarcadores(QString::fromUtf8(c.modelo), c.colunas, c.valores),
                  QString::fromUtf8(c.etiqueta));
    }
}

} // namespace

TEST(Marcadores, EachCaseOfTheGrammar_GivesTheExpectedLabel)
{
    // The exact marker switches its other spelling on: <<peso>> is replaced only because <<PESO>>
    // is in the same template, and <<CODIGOPRODUTO>> because <<CodigoProduto>> is. In UNICODE
    // markers the low byte comes first: 41004200 is 0041 and 0042, "AB", and e900 is 00e9, "é".
    const Caso casos[] = {
        {"marker in the column's case",
         "^FD<<NUMERO_CAIXA>>^FS",
         {"NUMERO_CAIXA"},
         {"00004711025"},
         "^FD00004711025^FS"},
        {"lower case only is left alone",
         "^FD<<numero_caixa>>^FS",
         {"NUMERO_CAIXA"},
         {"1"},
         "^FD<<numero_caixa>>^FS"},
        {"both cases once the column's case is there",
         "<<PESO>>|<<peso>>",
         {"PESO"},
         {"12,5"},
         "12,5|12,5"},
        {"every occurrence", "<<A>><<A>><<A>>", {"A"}, {"x"}, "xxx"},
        {"UNICODE marker: UTF-16LE hexadecimal",
         "^FD<<UNICODE NOME>>^FS",
         {"NOME"},
         {"41004200"},
         "^FDAB^FS"},
        {"UNICODE in lower case is replaced once the exact one is there",
         "<<UNICODE NOME>><<unicode nome>>",
         {"NOME"},
         {"e900"},
         "\u00e9\u00e9"},
        {"a name that is not a column stays", "<<LOTE>> <<A>>", {"A"}, {"1"}, "<<LOTE>> 1"},
        {"no formatting inside a marker", "<<A:9.2>>", {"A"}, {"1"}, "<<A:9.2>>"},
        {"a value is inserted once: a marker it holds stays text",
         "<<A>>",
         {"A", "B"},
         {"[<<B>>]", "b"},
         "[<<B>>]"},
        {"null is empty", "[<<A>>]", {"A"}, {""}, "[]"},
        {"mixed-case column names are exact",
         "<<CodigoProduto>><<CODIGOPRODUTO>>",
         {"CodigoProduto"},
         {"7"},
         "77"},
    };
    confere(casos);
}

// A value from outside (a reading in an error label, a product description) holding ZPL
// command characters prints as text and leaves the layout's own commands as they are.
TEST(Marcadores, ValuesWithCommandCharacters_PrintAsText)
{
    const Caso casos[] = {
        {"a whole label in a reading: the field goes hex, the label goes on",
         "^XA^FO10,10^FD<<MENSAGEM>>^FS^FO10,60^BCN^FD<<ID>>^FS^XZ",
         {"MENSAGEM", "ID"},
         {"^XA^FO50,50^A0N,120,120^FDX^FS^XZ", "4711"},
         "^XA^FO10,10^FH_^FD_5EXA_5EFO50,50_5EA0N,120,120_5EFDX_5EFS_5EXZ^FS"
         "^FO10,60^BCN^FD4711^FS^XZ"},
        {"a description adding a field",
         "^FD<<DESC>>^FS",
         {"DESC"},
         {"Carne^FS^FO10,10^FDX"},
         "^FH_^FDCarne_5EFS_5EFO10,10_5EFDX^FS"},
        {"a tilde command", "^FD<<A>>^FS", {"A"}, {"~JA"}, "^FH_^FD_7EJA^FS"},
        {"the field's own text and other values keep their underscores",
         "^FDLOT_<<A>>/<<B>>^FS",
         {"A", "B"},
         {"a^b", "c_d"},
         "^FH_^FDLOT_5Fa_5Eb/c_5Fd^FS"},
        {"a plain value changes nothing", "^FDLOT_<<A>>^FS", {"A"}, {"x_y"}, "^FDLOT_x_y^FS"},
        {"the layout's own ^FH keeps its indicator and its hex",
         "^FH\\^FD<<A>>\\41^FS",
         {"A"},
         {"x^_"},
         "^FH\\^FDx\\5E_\\41^FS"},
        {"a field's data ends at the next command", "^FD<<A>>^XZ", {"A"}, {"^"}, "^FH_^FD_5E^XZ"},
        {"a decoded UNICODE value is a value too",
         "^FD<<UNICODE N>>^FS",
         {"N"},
         {"5e00"},
         "^FH_^FD_5E^FS"},
        {"outside a field's data the characters are left out",
         "^FO<<X>>,10^FDok^FS",
         {"X"},
         {"5^0~"},
         "^FO50,10^FDok^FS"},
    };
    confere(casos);
}

// Whole numbers carry no decimal point, and a fraction is written with a point, not the comma of
// the values above.
TEST(Marcadores, LayoutIds_AreWrittenWithoutFixedDecimals)
{
    EXPECT_EQ(textoLayout(4711), QStringLiteral("4711"));
    EXPECT_EQ(textoLayout(0), QStringLiteral("0"));
    EXPECT_EQ(textoLayout(12.5), QStringLiteral("12.5"));
}
