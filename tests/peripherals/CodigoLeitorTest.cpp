/*
 * Checks how a reader's code is accepted and taken apart, and how two routines get digits and
 * numbers out of text. Each table row is one input with the result due, including the fallback for
 * input that cannot be used.
 */
#include "CodigoLeitor.h"
#include "RotinasNumeros.h"

#include <gtest/gtest.h>

namespace {

// Takes the place of a code of the wrong length; it is 30 characters itself, so it cannot pass for
// a valid one.
const QString codigoMalLido = QStringLiteral("00000000000000000000000000000g");

TEST(CodigoLeitor, OnlyACodeOf25Characters_IsTaken)
{
    const struct
    {
        const char *lido;
        bool valido;
        // The ten characters before the R: 0000020013000000101R1002% gives 3000000101. Ten zeros
        // are still returned as the text but count as not read.
        const char *preEtiqueta;
        bool preEtiquetaLida;
    } casos[] = {
        {"0000020013000000101R1002%", true, "3000000101", true},
        {"000002001000000000000R1002%", false, "", false}, // 27
        {"000002001300000010R1002%", false, "", false},    // 24
        {"0000020013000000101R1002%0", false, "", false},  // 26
        {"0000020010000000000R1002%", true, "0000000000", false},
        {"", false, "", false},
    };
    for (const auto &caso : casos) {
        const CodigoLeitor c = separaCodigoLeitor(QString::fromLatin1(caso.lido));
        EXPECT_EQ(c.tamanhoValido, caso.valido) << caso.lido;
        // A refused code is replaced, not cut or padded, so the text received does not appear in
        // the result.
        EXPECT_EQ(c.codigo, caso.valido ? QString::fromLatin1(caso.lido) : codigoMalLido)
            << caso.lido;
        EXPECT_EQ(c.idPreEtiqueta, QString::fromLatin1(caso.preEtiqueta)) << caso.lido;
        EXPECT_EQ(c.preEtiquetaLida(), caso.preEtiquetaLida) << caso.lido;
    }
    EXPECT_EQ(codigoMalLido.size(), 30);
}

TEST(RotinasNumeros, SomenteNumeros_KeepsTheDigitsInOrder)
{
    // The point is dropped, not read as a decimal sign: 12.3 becomes 123.
    EXPECT_EQ(SomenteNumeros(QStringLiteral("12.3 kg")), QStringLiteral("123"));
    EXPECT_EQ(SomenteNumeros(QStringLiteral("abc")), QString());
    EXPECT_EQ(SomenteNumeros(QString::fromUtf8("٣1")), QStringLiteral("1")); // ASCII digits only
}

TEST(RotinasNumeros, TextoParaNumero_ReadsThePlantsFormat)
{
    // The point groups thousands and the comma starts the decimals, so 1.234,5 is 1234.5. Blanks
    // around the number are ignored, and text that is no number, an empty one or one with two
    // commas gives the fallback, here -1.
    const struct
    {
        const char *texto;
        double esperado;
    } casos[] = {
        {"1.234,5", 1234.5}, {"abc", -1}, {"20300", 20300}, {" 1,5 ", 1.5}, {"", -1}, {"1,2,3", -1},
    };
    for (const auto &caso : casos)
        EXPECT_DOUBLE_EQ(TextoParaNumero(QString::fromLatin1(caso.texto), -1), caso.esperado)
            << caso.texto;
}

} // namespace
