// Marker substitution of ZPL labels: the program as the printer receives it for one row.
#include "EtiquetaZPL.h"

#include <gtest/gtest.h>

TEST(Marcadores, EachCaseOfTheGrammar_GivesTheExpectedLabel)
{
    const struct
    {
        const char *caso;
        const char *modelo;
        QStringList colunas;
        QStringList valores;
        const char *etiqueta;
    } casos[] = {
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
        {"a value holding a later column's marker is replaced again",
         "<<A>>",
         {"A", "B"},
         {"[<<B>>]", "b"},
         "[b]"},
        {"null is empty", "[<<A>>]", {"A"}, {""}, "[]"},
        {"mixed-case column names are exact",
         "<<CodigoProduto>><<CODIGOPRODUTO>>",
         {"CodigoProduto"},
         {"7"},
         "77"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(substituiMarcadores(QString::fromUtf8(c.modelo), c.colunas, c.valores),
                  QString::fromUtf8(c.etiqueta));
    }
}

TEST(Marcadores, LayoutIds_AreWrittenWithoutFixedDecimals)
{
    EXPECT_EQ(textoLayout(4711), QStringLiteral("4711"));
    EXPECT_EQ(textoLayout(0), QStringLiteral("0"));
    EXPECT_EQ(textoLayout(12.5), QStringLiteral("12.5"));
}
