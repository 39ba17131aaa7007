/*
 * Checks how a stream of bytes is cut into controller readings, with everything else dropped and
 * logged. Each test feeds blocks to a framer and looks at three results: the readings returned,
 * the log lines, and the bytes still pending for the next call. Because pending bytes carry over
 * between calls, each case uses a new framer.
 */
#include "ReadingFramer.h"

#include <gtest/gtest.h>

namespace {

// 31 characters: 24 of header, the separator at position 25, five digits of grams and the closing
// g. Hence left(25) below is a reading up to and including its separator.
const QByteArray leitura = "0000010011000000105R1002%20300g";

// Collects the log lines over successive calls, so a test can look at them after the whole stream
// went in.
struct Feeding
{
    ReadingFramer framer;
    QStringList logs;
    QStringList feed(const QByteArray &bytes)
    {
        return framer.feed(bytes, [this](const QString &line) { logs << line; });
    }
};

// How TCP cuts the stream is seen through the read step's own tests (real sockets); these
// look at what stays behind in the buffer and at the log lines.

TEST(ReadingFramer, AFloodWithoutReadings_NeverGrowsTheBufferPastItsCap)
{
    const struct
    {
        const char *nome;
        QByteArray bloco;
    } casos[] = {
        {"no percent sign", QByteArray(1000, 'x')},
        {"a weight that never ends", leitura.left(25) + QByteArray(1000, '1')},
        {"percent signs only", QByteArray(1000, '%')},
    };
    for (const auto &caso : casos) {
        Feeding f;
        // Several blocks in a row show that the cap holds across calls and not just within one.
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(f.feed(caso.bloco).isEmpty()) << caso.nome;
            EXPECT_LE(f.framer.pending().size(), ReadingFramer::tamanhoMaximo) << caso.nome;
        }
        // the next reading is still found whole
        EXPECT_EQ(f.feed(leitura), QStringList{QString::fromLatin1(leitura)}) << caso.nome;
        EXPECT_TRUE(f.framer.pending().isEmpty()) << caso.nome;
        EXPECT_FALSE(f.logs.isEmpty()) << caso.nome;
    }
}

TEST(ReadingFramer, AReadingLongerThanTheCap_IsDroppedAsExcess)
{
    Feeding f;
    // 25 + 200 + 1 = 226 characters, which is over the cap of 200 although the closing letter does
    // come. The whole run goes, and the log line gives its full length.
    const QByteArray longa = leitura.left(25) + QByteArray(200, '1') + "g";

    EXPECT_TRUE(f.feed(longa).isEmpty());

    ASSERT_EQ(f.logs.size(), 1);
    EXPECT_TRUE(f.logs[0].startsWith(QStringLiteral("descartados 226 caracteres (leitura acima "
                                                    "de 200 caracteres): \"000001001100")))
        << f.logs[0].toStdString();
    EXPECT_TRUE(f.framer.pending().isEmpty());
}

TEST(ReadingFramer, EachRunOfDroppedBytes_IsOneLogLine_WithControlCharactersEscaped)
{
    Feeding f;
    // The length 4 is given because the text has a zero byte in it, at which a plain literal would
    // end. The second run, "\r\n%1", is also 4 characters, and the reading between them is what
    // splits the log into two lines.
    const QByteArray fluxo = QByteArray("\r\n\0x", 4) + leitura + "\r\n%1" + leitura;

    const QStringList lidas = f.feed(fluxo);

    EXPECT_EQ(lidas, QStringList(2, QString::fromLatin1(leitura)));
    EXPECT_EQ(f.logs, (QStringList{QStringLiteral("descartados 4 caracteres: \"\\x0d\\x0a\\x00x\""),
                                   QStringLiteral("descartados 4 caracteres: \"\\x0d\\x0a%1\"")}));
}

// The layout's header (product, pre-label, flags, pieces), a separator and the grams.
QByteArray comSeparador(char separador, const QByteArray &preEtiqueta = "1000000101",
                        const QByteArray &gramas = "20300")
{
    return "000001001" + preEtiqueta + "R1002" + QByteArray(1, separador) + gramas + "g";
}

// The separator is known by its place alone. A 'g' there must not close the reading, and a digit
// there must not count as weight.
TEST(ReadingFramer, AnyCharacterAtPosition25_IsTheSeparator_WhereverTcpCuts)
{
    // a digit, a blank, the closing letter itself, an 8-bit character, a control character
    for (const char separador : {'%', '#', ' ', '0', '9', 'g', 'x', '\xe9', '\x01'}) {
        SCOPED_TRACE(separador);
        const QByteArray a = comSeparador(separador, "1000000101", "20300");
        // A one-digit weight makes the second reading 27 characters long, so the framer cannot
        // rely on a fixed length.
        const QByteArray b = comSeparador(separador, "1000000102", "7");
        const QStringList esperadas{QString::fromLatin1(a), QString::fromLatin1(b)};
        const QByteArray fluxo = a + b;
        // Both ends are included: a cut at 0 or at the full 58 characters makes one of the two
        // blocks empty, which must change nothing.
        for (qsizetype corte = 0; corte <= fluxo.size(); ++corte) {
            Feeding f;
            QStringList lidas = f.feed(fluxo.left(corte));
            lidas += f.feed(fluxo.mid(corte));
            EXPECT_EQ(lidas, esperadas) << "cut at " << corte;
            EXPECT_TRUE(f.logs.isEmpty()) << f.logs.join('\n').toStdString();
            EXPECT_TRUE(f.framer.pending().isEmpty());
        }
    }
}

// In each case the garbage runs straight into a good reading, and only that reading may come out.
// The hard ones look like part of a reading: "12" would shift the header by two digits, and the
// reading cut at 28 characters has its separator and three digits of weight, so the good reading's
// digits could pass for the rest of it.
TEST(ReadingFramer, GarbageBeforeAGoodReading_IsDropped_NeverGluedToIt)
{
    const QByteArray boa = comSeparador('#', "1000000103", "20300");
    const struct
    {
        const char *nome;
        QByteArray lixo;
    } casos[] = {
        {"a line of text", "lixo no controlador\r\n"},
        {"text without a line end", "lixo\x01\x02"},
        {"digits without a line end", "12"},
        {"a line of text with g in it, longer than a header",
         "mensagem de diagnostico: tudo ok, agora segue"},
        {"a text ending in g, longer than a reading", "isto nao e uma leitura do controlador: g"},
        {"a reading cut short", comSeparador('#').left(28)},
        {"a reading cut by a line end",
         comSeparador('#').left(10) + "\r\n" + comSeparador('#').mid(10)},
        {"line ends only", "\r\n\r\n"},
        {"a run longer than the cap", QByteArray(300, '7')},
        {"a flood of separators", QByteArray(300, '#')},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        const QByteArray fluxo = caso.lixo + boa;
        // all at once, and one byte at a time
        Feeding inteiro;
        EXPECT_EQ(inteiro.feed(fluxo), QStringList{QString::fromLatin1(boa)});
        EXPECT_FALSE(inteiro.logs.isEmpty());
        EXPECT_TRUE(inteiro.framer.pending().isEmpty());
        // Fed byte by byte, the framer has to decide with the least data at hand; it must neither
        // give a reading early nor drop the start of the good one.
        Feeding aos;
        QStringList lidas;
        for (const char c : fluxo)
            lidas += aos.feed(QByteArray(1, c));
        EXPECT_EQ(lidas, QStringList{QString::fromLatin1(boa)});
        EXPECT_TRUE(aos.framer.pending().isEmpty());
    }
}

TEST(ReadingFramer, WhatLooksLikeAReadingWithoutItsHeaderDigits_IsNoReading)
{
    Feeding f;
    const QByteArray texto = "as leituras seguem abaixo, OK, 20300g"; // 36 characters

    EXPECT_TRUE(f.feed(texto + "\r\n").isEmpty());

    // The text and its line end count as one run, so there is one log line.
    EXPECT_EQ(f.logs.size(), 1);
    EXPECT_TRUE(f.framer.pending().isEmpty());
    // a header with a few wrong characters is a reading: the cycle judges it
    const QByteArray letra = "0000A1001"
                             "1000000104"
                             "R1002%20300g";
    EXPECT_EQ(f.feed(letra), QStringList{QString::fromLatin1(letra)});
}

TEST(ReadingFramer, ALongDroppedRun_IsShownByItsFirstCharacters)
{
    // Of the 100 characters the first 40 are shown, followed by dots, while the count still gives
    // the full length. With false the line has no note about the cap.
    const QString linha = ReadingFramer::describeDropped(QString(100, QLatin1Char('z')), false);
    EXPECT_EQ(linha, QStringLiteral("descartados 100 caracteres: \"") +
                         QString(40, QLatin1Char('z')) + QStringLiteral("...\""));
}

} // namespace
