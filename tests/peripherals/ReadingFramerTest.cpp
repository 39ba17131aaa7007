#include "ReadingFramer.h"

#include <gtest/gtest.h>

namespace {

const QByteArray leitura = "0000010011000000105R1002%20300g";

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
    const QByteArray fluxo = QByteArray("\r\n\0x", 4) + leitura + "\r\n%1" + leitura;

    const QStringList lidas = f.feed(fluxo);

    EXPECT_EQ(lidas, QStringList(2, QString::fromLatin1(leitura)));
    EXPECT_EQ(f.logs, (QStringList{QStringLiteral("descartados 4 caracteres: \"\\x0d\\x0a\\x00x\""),
                                   QStringLiteral("descartados 4 caracteres: \"\\x0d\\x0a%1\"")}));
}

TEST(ReadingFramer, ALongDroppedRun_IsShownByItsFirstCharacters)
{
    const QString linha = ReadingFramer::describeDropped(QString(100, QLatin1Char('z')), false);
    EXPECT_EQ(linha, QStringLiteral("descartados 100 caracteres: \"") +
                         QString(40, QLatin1Char('z')) + QStringLiteral("...\""));
}

} // namespace
