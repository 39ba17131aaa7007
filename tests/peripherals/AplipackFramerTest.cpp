/*
 * Checks how a framer cuts the controller's byte stream into messages: at line ends, at the link's
 * quiet gap, and inside a joined stretch where the layout's positions or a "NO LEIDO" show a new
 * message. The helper alimenta plays a list of segments into a framer, a null segment being the
 * gap, and gathers the messages and log lines that come out. A table runs most streams through it,
 * each with a framer of its own. The other tests follow one framer over several calls, to show
 * when a message is released, what the cap drops and what the end of a connection leaves.
 */
#include "AplipackFramer.h"

#include <gtest/gtest.h>

namespace {

// Messages of the controller's layout: 25 positions (id at 3-9, product at 11-16, the three
// characters at 17-19, kg at 21-25), and longer ones whose positions after the 25th the
// station ignores.
const QByteArray m1 = "01AB12345 000123012 12.34";
const QByteArray m2 = "01AB12346 000124003 20.05";
const QByteArray m3 = "01AB12347 000125010  9.80";
// Two characters past the layout make 27. These are built from the constants above and must stay
// below them, as initialisation follows the order in the file.
const QByteArray l1 = m1 + "07", l2 = m2 + "13", l3 = m3 + "21";
// "NO LEIDO" takes positions 3-10, one more than the id, so no blank is left before the product.
// The table also uses a form with that blank, which is 26 characters long.
const QByteArray naoLido25 = "01NO LEIDO000000000 00.00"; // "NO LEIDO" in the layout

// In a list of segments: the controller falls quiet for the link's gap here.
const QByteArray silencio;

// Latin-1 turns each byte into the one character of the same value, so an 8-bit byte such as E9
// stays a single character.
QString texto(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// What came out over all the segments played, in order, without telling which segment gave what.
struct Resultado
{
    QStringList mensagens;
    QStringList log;
};

// The framer is the caller's, so text left open by one call is still there in the next. The
// connection's end is not played here.
Resultado alimenta(AplipackFramer &framer, const QList<QByteArray> &segmentos)
{
    Resultado r;
    const AplipackFramer::Log log = [&r](const QString &linha) { r.log << linha; };
    // The test is for null, not empty: only a default-made QByteArray such as silencio counts as
    // the gap.
    for (const QByteArray &segmento : segmentos)
        r.mensagens += segmento.isNull() ? framer.idle(log) : framer.feed(segmento, log);
    return r;
}

// Cuts the bytes into segments of one, the hardest way a stream can arrive.
QList<QByteArray> umAUm(const QByteArray &bytes)
{
    QList<QByteArray> segmentos;
    for (const char c : bytes)
        segmentos << QByteArray(1, c);
    return segmentos;
}

// Each row gives the segments and the exact messages due. Length alone must not split: m1 + m2 is
// 50 characters and gives two messages, while m1 with 25 characters of plain text after it is also
// 50 and stays one, as its second half does not fit the layout.
TEST(AplipackFramer, TheControllersByteStream_GivesEachMessageItsOwnMessage)
{
    // 302 bytes, of which 300 are x. Cut at 150 the first piece holds the line end and 149 x, the
    // second 151 x and the closing line end, so the cap of 200 is passed in the second segment.
    const QByteArray longa = "\n" + QByteArray(300, 'x') + "\n";
    // The literal is split because \0 followed by 23 would be read as one octal escape. The length
    // is given since the constructor would otherwise stop at the NUL: 5 + 20 = 25.
    const QByteArray comNul("01AB\0"
                            "2345 000123012 12.34",
                            25);
    const struct
    {
        const char *nome;
        QList<QByteArray> segmentos;
        // Blanks at either end are not part of a message. After a longer box the "01" before "NO
        // LEIDO" counts as the box's tail, since any text may follow position 25; at the start of
        // a stretch it stays with "NO LEIDO".
        QList<QByteArray> mensagens;
        bool descarta = false; // a log line tells of dropped characters
    } casos[] = {
        // without line ends: what came before the quiet gap
        {"one message, then the gap", {m1, silencio}, {m1}},
        {"cut in three, then the gap", {m1.left(5), m1.mid(5, 10), m1.mid(15), silencio}, {m1}},
        {"cut one character at a time", umAUm(l1) << silencio, {l1}},
        {"messages longer than the layout, each before a gap",
         {l1, silencio, l2, silencio, l3, silencio},
         {l1, l2, l3}},
        {"two joined", {m1 + m2, silencio}, {m1, m2}},
        {"three longer ones joined, cut anywhere",
         {l1 + l2.left(4), l2.mid(4) + l3, silencio},
         {l1, l2, l3}},
        {"longer ones ending in blanks, joined", {m1 + "  " + m2 + "  ", silencio}, {m1, m2}},
        {"messages of different lengths joined", {l1 + m2 + l3 + m1, silencio}, {l1, m2, l3, m1}},
        {"a long message whose halves are not messages",
         {m1 + " OPERADOR JOAO TURNO 2 OK", silencio},
         {m1 + " OPERADOR JOAO TURNO 2 OK"}},
        {"blanks before a message", {"  \t" + m1, silencio}, {m1}},
        // "NO LEIDO" in every form, alone and with boxes
        {"NO LEIDO alone", {"NO LEIDO", silencio}, {"NO LEIDO"}},
        {"NO LEIDO and a box in one segment", {"NO LEIDO" + m1, silencio}, {"NO LEIDO", m1}},
        {"a box and NO LEIDO in one segment", {m1 + "NO LEIDO", silencio}, {m1, "NO LEIDO"}},
        {"a longer box and a padded NO LEIDO, joined",
         {l1 + "01NO LEIDO" + QByteArray(15, ' '), silencio},
         {l1 + "01", "NO LEIDO"}},
        {"NO LEIDO between two boxes", {m1 + "NO LEIDO" + l2, silencio}, {m1, "NO LEIDO", l2}},
        {"NO LEIDO padded to the layout, then a box",
         {"01NO LEIDO" + QByteArray(15, ' ') + m1, silencio},
         {"01NO LEIDO", m1}},
        {"NO LEIDO in the layout's positions, alone",
         {"01NO LEIDO 000000000 00.00", silencio},
         {"01NO LEIDO 000000000 00.00"}},
        {"NO LEIDO in the layout, joined to a box", {naoLido25 + m1, silencio}, {naoLido25, m1}},
        {"NO LEIDO in the layout, joined to a longer box",
         {naoLido25 + l1 + "NO LEIDO" + l2, silencio},
         {naoLido25, l1, "NO LEIDO", l2}},
        {"NO LEIDO in the layout's positions, joined to boxes of both lengths",
         {"01NO LEIDO 000000000 00.00" + l1 + m2, silencio},
         {"01NO LEIDO 000000000 00.00", l1, m2}},
        {"NO LEIDO without a line end, the box with one",
         {"NO LEIDO" + m1 + "\r\n"},
         {"NO LEIDO", m1}},
        // line ends
        {"line ends after each", {m1 + "\r\n" + m2 + "\r\n"}, {m1, m2}},
        {"line ends cut from their message",
         {m1 + "\r", "\n" + m2.left(3), m2.mid(3) + "\n"},
         {m1, m2}},
        {"longer messages with line ends, cut anywhere",
         {l1.left(26), l1.mid(26) + "\r\n" + l2.left(3), l2.mid(3) + "\r\n" + m3 + "\r\n"},
         {l1, l2, m3}},
        {"short messages with line ends",
         {"AB\r\nNO LEIDO\r\n" + m1 + "\n"},
         {"AB", "NO LEIDO", m1}},
        {"a gap after a line end changes nothing", {m1 + "\r\n", silencio, m2 + "\r\n"}, {m1, m2}},
        {"blank lines", {"\r\n\r\n  \r\n" + m1 + "\r\n\n  ", silencio}, {m1}},
        // stray line ends leave nothing behind
        {"a stray CR, then boxes without line ends",
         {m1 + "\r" + l2, silencio, l3, silencio},
         {m1, l2, l3}},
        {"a stray LF between joined boxes", {m1 + m2 + "\n" + m3, silencio}, {m1, m2, m3}},
        {"a stray CR inside a message",
         {m1.left(9) + "\r" + m1.mid(9) + "\r\n"},
         {m1.left(9), m1.mid(9).trimmed()}},
        // the cap
        {"a line over the cap, then a message",
         {longa.left(150), longa.mid(150) + m1 + "\n"},
         {QByteArray(200, 'x'), m1},
         true},
        {"a stretch over the cap, closed by the gap",
         {QByteArray(150, 'y'), QByteArray(150, 'y'), silencio, m1, silencio},
         {QByteArray(200, 'y'), m1},
         true},
        // bytes as they come
        {"8-bit characters, widened",
         {"01AB1234\xe9 000123012 12.34", silencio},
         {"01AB1234\xe9 000123012 12.34"}},
        {"NUL inside a message", {comNul, silencio}, {comNul}},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A new framer for each row, so text left open by one cannot slip into the next.
        AplipackFramer framer;
        const Resultado r = alimenta(framer, caso.segmentos);
        QStringList esperadas;
        for (const QByteArray &m : caso.mensagens)
            esperadas << texto(m);
        EXPECT_EQ(r.mensagens, esperadas);
        // Checks both ways: dropped characters must be logged, and a row that drops none must log
        // nothing.
        EXPECT_EQ(!r.log.isEmpty(), caso.descarta) << r.log.join('\n').toStdString();
        // Every row ends with a line end or a gap, so nothing may be left waiting.
        EXPECT_FALSE(framer.stretchOpen()) << framer.pending().toStdString();
    }
}

TEST(AplipackFramer, WithoutALineEnd_AMessageIsCompleteOnlyAtTheQuietGap)
{
    AplipackFramer framer;
    const AplipackFramer::Log log;

    // Nothing is released although 27 characters already fill the layout, because more of the tail
    // could still follow.
    EXPECT_TRUE(framer.feed(l1, log).isEmpty());
    EXPECT_EQ(framer.pending(), texto(l1));
    EXPECT_EQ(framer.idle(log), QStringList{texto(l1)});
    EXPECT_TRUE(framer.idle(log).isEmpty()); // a second gap gives nothing more

    // a gap inside what the controller wrote cuts it there: the gap is the link's setting
    EXPECT_TRUE(framer.feed(m2.left(12), log).isEmpty());
    // Cut after 12 characters, m2 comes out as "01AB12346 00" and "0124003 20.05": two messages,
    // neither joined again nor lost.
    EXPECT_EQ(framer.idle(log), QStringList{texto(m2.left(12)).trimmed()});
    EXPECT_EQ(framer.feed(m2.mid(12) + "\r\n", log), QStringList{texto(m2.mid(12)).trimmed()});
}

TEST(AplipackFramer, AStretchOverTheCap_KeepsItsFirstCharacters_AndLogsTheRest)
{
    AplipackFramer framer;
    // 25 + 200 = 225 characters, so the first 200 are kept and the last 25, all z, are dropped.
    const QByteArray longa = m1 + QByteArray(200, 'z');

    // The second message shows that the excess ends with its line and takes nothing from the next.
    const Resultado r = alimenta(framer, {longa + "\r\n", m2 + "\r\n"});

    EXPECT_EQ(r.mensagens, (QStringList{texto(longa.left(200)), texto(m2)}));
    // The log quotes the dropped characters, not the kept ones, and its wording is compared
    // exactly.
    EXPECT_EQ(r.log, QStringList{QStringLiteral("descartados 25 caracteres (leitura acima de "
                                                "200 caracteres): \"") +
                                 QString(25, QLatin1Char('z')) + QLatin1Char('"')});
}

// The end of a connection closes an open stretch as the gap does, except that a message cut short
// is logged and dropped instead of handed on.
TEST(AplipackFramer, AConnectionThatEnds_GivesAWholeMessage_AndDropsAHalfOne)
{
    const AplipackFramer::Log nada;
    {
        AplipackFramer framer;
        framer.feed(l1, nada);
        EXPECT_EQ(framer.connectionEnded(nada), QStringList{texto(l1)});
        // Ten characters, as many as the half message below, yet whole: "NO LEIDO" is complete
        // without the rest of the layout.
        framer.feed("01NO LEIDO", nada);
        EXPECT_EQ(framer.connectionEnded(nada), QStringList{QStringLiteral("01NO LEIDO")});
    }
    AplipackFramer framer;
    // The line end releases m1 within this call, so only the ten characters of m2 are still open
    // when the connection ends.
    alimenta(framer, {m1 + "\r\n" + m2.left(10)});
    QStringList log;

    EXPECT_TRUE(framer.connectionEnded([&log](const QString &linha) { log << linha; }).isEmpty());

    // The blank at the end is quoted and counted among the 10: the log shows the characters as
    // they came, untrimmed.
    EXPECT_EQ(log, QStringList{QStringLiteral("mensagem incompleta no encerramento, descartados 10 "
                                              "caracteres: \"01AB12346 \"")});
    EXPECT_FALSE(framer.stretchOpen());
    // the next connection's message is whole, not glued to the dropped half
    EXPECT_EQ(alimenta(framer, {m3, silencio}).mensagens, QStringList{texto(m3)});
}

} // namespace
