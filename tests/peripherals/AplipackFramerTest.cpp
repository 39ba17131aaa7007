#include "AplipackFramer.h"

#include <gtest/gtest.h>

namespace {

// Messages of the controller's layout: 25 positions (id at 3-9, product at 11-16, the three
// characters at 17-19, kg at 21-25).
const QByteArray m1 = "01AB12345 000123012 12.34";
const QByteArray m2 = "01AB12346 000124003 20.05";
const QByteArray m3 = "01AB12347 000125010  9.80";

QString texto(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

struct Resultado
{
    QStringList mensagens;
    QStringList log;
};

Resultado alimenta(AplipackFramer &framer, const QList<QByteArray> &segmentos)
{
    Resultado r;
    for (const QByteArray &segmento : segmentos)
        r.mensagens += framer.feed(segmento, [&r](const QString &linha) { r.log << linha; });
    return r;
}

TEST(AplipackFramer, TheControllersByteStream_GivesEachMessageWholeOnceAndInOrder)
{
    const QByteArray longa = "\n" + QByteArray(300, 'x') + "\n";
    const struct
    {
        const char *nome;
        QList<QByteArray> segmentos;
        QList<QByteArray> mensagens;
        bool descarta; // a log line tells of dropped characters
        bool porFimDeLinha;
    } casos[] = {
        {"one message", {m1}, {m1}, false, false},
        {"cut in three", {m1.left(5), m1.mid(5, 10), m1.mid(15)}, {m1}, false, false},
        {"cut one character at a time",
         [] {
             QList<QByteArray> bytes;
             for (const char c : m1 + m2)
                 bytes << QByteArray(1, c);
             return bytes;
         }(),
         {m1, m2},
         false,
         false},
        {"two merged", {m1 + m2}, {m1, m2}, false, false},
        {"merged with the start of the next",
         {m1 + m2.left(7), m2.mid(7) + m3},
         {m1, m2, m3},
         false,
         false},
        {"blanks between messages", {m1 + "  " + m2 + "\t" + m3}, {m1, m2, m3}, false, false},
        {"a NO LEIDO message padded to its positions",
         {"01NO LEIDO" + QByteArray(15, ' ') + m1},
         {"01NO LEIDO", m1},
         false,
         false},
        {"line ends after each", {m1 + "\r\n" + m2 + "\r\n"}, {m1, m2}, false, true},
        {"line ends cut from their message",
         {m1 + "\r", "\n" + m2.left(3), m2.mid(3) + "\n"},
         {m1, m2},
         false,
         true},
        {"short messages with line ends",
         {"AB\r\nNO LEIDO\r\n" + m1 + "\n"},
         {"AB", "NO LEIDO", m1},
         false,
         true},
        {"line ends with messages longer than the positions",
         {m1 + "XY\r\n" + m2 + "XY\r\n" + m3 + "\r\n"},
         {m1, m2 + "XY", m3},
         true,
         true},
        {"blank lines", {"\r\n\r\n  \r\n" + m1 + "\r\n\n"}, {m1}, false, true},
        {"a line over the cap, then a message",
         {longa.left(150), longa.mid(150) + m1 + "\n"},
         {m1},
         true,
         true},
        {"8-bit characters, widened",
         {"01AB1234\xe9 000123012 12.34"},
         {"01AB1234\xe9 000123012 12.34"},
         false,
         false},
        {"NUL inside a message",
         {QByteArray("01AB\0"
                     "2345 000123012 12.34",
                     25)},
         {QByteArray("01AB\0"
                     "2345 000123012 12.34",
                     25)},
         false,
         false},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        AplipackFramer framer;
        const Resultado r = alimenta(framer, caso.segmentos);
        QStringList esperadas;
        for (const QByteArray &m : caso.mensagens)
            esperadas << texto(m);
        EXPECT_EQ(r.mensagens, esperadas);
        EXPECT_EQ(!r.log.isEmpty(), caso.descarta) << r.log.join('\n').toStdString();
        EXPECT_EQ(framer.porFimDeLinha(), caso.porFimDeLinha);
        EXPECT_TRUE(framer.pending().isEmpty()) << framer.pending().toStdString();
    }
}

TEST(AplipackFramer, TheRestOfALongerMessage_IsLoggedWithWhatWasDropped)
{
    AplipackFramer framer;
    const Resultado r = alimenta(framer, {m1 + "XY\r\n"});
    EXPECT_EQ(r.mensagens, QStringList{texto(m1)});
    EXPECT_EQ(r.log, QStringList{QStringLiteral(
                         "resto da mensagem anterior, descartados 2 caracteres: \"XY\"")});
}

TEST(AplipackFramer, AShortNoLeidoMessage_IsCompleteWhenTheControllerFallsSilent)
{
    AplipackFramer framer;
    EXPECT_TRUE(alimenta(framer, {"NO LEI"}).mensagens.isEmpty());
    EXPECT_TRUE(framer.idle().isEmpty()); // not yet a NO LEIDO message
    EXPECT_TRUE(alimenta(framer, {"DO"}).mensagens.isEmpty());

    EXPECT_EQ(framer.idle(), QStringList{QStringLiteral("NO LEIDO")});

    EXPECT_EQ(alimenta(framer, {m1}).mensagens, QStringList{texto(m1)});
    EXPECT_TRUE(framer.idle().isEmpty());
}

TEST(AplipackFramer, SilenceInTheMiddleOfAMessage_NeverCutsIt)
{
    AplipackFramer framer;
    alimenta(framer, {m1.left(12)});
    EXPECT_TRUE(framer.idle().isEmpty());
    EXPECT_EQ(alimenta(framer, {m1.mid(12)}).mensagens, QStringList{texto(m1)});

    // with line ends, only a line end closes a message
    alimenta(framer, {"\r\nNO LEIDO"});
    EXPECT_TRUE(framer.idle().isEmpty());
    EXPECT_EQ(alimenta(framer, {" 01\r\n"}).mensagens, QStringList{QStringLiteral("NO LEIDO 01")});
}

TEST(AplipackFramer, AConnectionThatEnds_DropsItsHalfMessage_AndKeepsTheLineEndRule)
{
    AplipackFramer framer;
    alimenta(framer, {m1 + "\r\n" + m2.left(10)});
    QStringList log;
    framer.dropPending([&log](const QString &linha) { log << linha; });

    EXPECT_EQ(log, QStringList{QStringLiteral("mensagem incompleta no encerramento, descartados 10 "
                                              "caracteres: \"01AB12346 \"")});
    EXPECT_TRUE(framer.pending().isEmpty());
    EXPECT_TRUE(framer.porFimDeLinha());
    // the next connection's message is whole, not glued to the dropped half
    EXPECT_EQ(alimenta(framer, {m3 + "\r\n"}).mensagens, QStringList{texto(m3)});
}

} // namespace
