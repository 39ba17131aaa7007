/*
 * Checks toWindows1252, which turns a QString into Windows-1252 bytes, one for each character. A
 * character the code page lacks becomes a single '?', and control characters, NUL included, pass
 * through.
 */
#include "CodePage1252.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage1252, EncodesEachCharacterAsTheCodePageHoldsIt)
{
    // The emoji takes two UTF-16 units in a QString and still gives one '?'. The euro sign and
    // curly quotes sit in the range 0x80 to 0x9F, where this code page differs from Latin-1.
    const struct
    {
        const char *texto; // UTF-8
        QByteArray bytes;
    } casos[] = {
        {"200: Transação OK", QByteArray("200: Transa\xE7\xE3o OK")},
        {"", QByteArray()},
        {"ERROR_0001: Não leitura de pré-etiqueta na balança",
         QByteArray("ERROR_0001: N\xE3o leitura de pr\xE9-etiqueta na balan\xE7"
                    "a")},
        {"\xC2\xA0\xC3\xBF", QByteArray("\xA0\xFF")}, // U+00A0, U+00FF
        {"\xE2\x82\xAC", QByteArray("\x80")},         // euro sign
        {"\xE2\x80\x9C"
         "x"
         "\xE2\x80\x9D",
         QByteArray("\x93x\x94")},                     // curly quotes
        {"\xC5\xB8", QByteArray("\x9F")},              // Y with diaeresis
        {"\xC2\x81", QByteArray("?")},                 // U+0081: a hole of the code page
        {"\xE2\x82\xAC\xC4\x80", QByteArray("\x80?")}, // U+0100: outside it
        {"\xF0\x9F\x98\x80", QByteArray("?")},         // one '?' for one character
    };
    for (const auto &caso : casos)
        EXPECT_EQ(toWindows1252(QString::fromUtf8(caso.texto)), caso.bytes) << caso.texto;
}

TEST(CodePage1252, KeepsNulAndControlCharacters)
{
    const QString texto = QString(QChar(0)) + QStringLiteral("\r\n\t");
    // The length is given because the leading zero would otherwise end the array at once.
    EXPECT_EQ(toWindows1252(texto), QByteArray("\0\r\n\t", 4));
}

} // namespace
