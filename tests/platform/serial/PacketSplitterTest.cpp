/*
 * Checks PacketSplitter, which joins the pieces a serial port delivers and cuts them into packets
 * at a start and a stop string. feed() returns the packets completed by that piece, and pending()
 * shows the unfinished rest, which stays for the next call until clear() drops it.
 */
#include "PacketSplitter.h"

#include <gtest/gtest.h>

namespace {

struct Caso
{
    const char *nome;
    // Either marker may be empty. Without a start, a packet begins right after the previous stop;
    // without a stop, it ends at the next start; without both, each delivery is a packet.
    const char *inicio;
    const char *fim;
    std::vector<QByteArray> entregas; // as the port delivers them
    QStringList pacotes;
    QString pendente;
};

TEST(PacketSplitter, CutsTheStreamAtItsStartAndStopStrings_HoweverItIsDelivered)
{
    // Literals such as "\x02" and "001234" are written apart because a hex escape takes in every
    // hex digit that follows it.
    const QByteArray codigo = "0000020013000000101R1002%";
    const Caso casos[] = {
        {"stop only, one delivery", "", "\r", {codigo + "\r"}, {QString::fromLatin1(codigo)}, ""},
        {"stop only, cut anywhere",
         "",
         "\r",
         {codigo.left(7), codigo.mid(7, 10), codigo.mid(17) + "\r00"},
         {QString::fromLatin1(codigo)},
         "00"},
        {"stop only, two merged", "", "\r", {"AB\rCD\r"}, {"AB", "CD"}, ""},
        {"start and stop, noise before",
         "\x02",
         "\x03",
         {"xx\x02"
          "001234\x03yy"},
         {"001234"},
         ""},
        {"start and stop, start cut by the port", "<<", ">>", {"noise<", "<12>", ">"}, {"12"}, ""},
        {"start only: a packet ends at the next start",
         "\x02",
         "",
         {"\x02"
          "AB\x02"
          "CD"},
         {"AB"},
         "CD"},
        {"neither: every delivery", "", "", {"AB", "CD"}, {"AB", "CD"}, ""},
        {"empty packets are not reported", "", "\r\n", {"\r\n\r\nAB\r\n"}, {"AB"}, ""},
        {"a stop string of two characters cut between them",
         "",
         "\r\n",
         {"AB\r", "\nCD"},
         {"AB"},
         "CD"},
    };
    for (const Caso &caso : casos) {
        // One splitter takes all deliveries of a case, so a marker cut in two, like "<" and "<",
        // must still be recognised.
        PacketSplitter s(QString::fromLatin1(caso.inicio), QString::fromLatin1(caso.fim));
        QStringList pacotes;
        for (const QByteArray &entrega : caso.entregas)
            pacotes += s.feed(entrega);
        EXPECT_EQ(pacotes, caso.pacotes) << caso.nome;
        EXPECT_EQ(s.pending(), caso.pendente) << caso.nome;
    }
}

TEST(PacketSplitter, APacketPastTheCapWithoutItsEnd_IsDroppedAndTheNextOneIsWhole)
{
    PacketSplitter s(QStringLiteral("\x02"), QStringLiteral("\x03"));
    // One byte over the cap with no stop: the packet is discarded, not returned cut short.
    EXPECT_TRUE(s.feed("\x02" + QByteArray(PacketSplitter::tamanhoMaximo + 1, '9')).isEmpty());
    EXPECT_TRUE(s.pending().isEmpty());

    // The tail of the dropped packet, "999" and its stop, lies before the next start and is
    // skipped as noise.
    EXPECT_EQ(s.feed("999\x03\x02"
                     "001000\x03"),
              QStringList{"001000"});
}

TEST(PacketSplitter, BytesAreLatin1Characters)
{
    PacketSplitter s(QString(), QStringLiteral("\r"));
    EXPECT_EQ(s.feed("\xe9\xff\r"), QStringList{QString::fromUtf8("éÿ")});
}

TEST(PacketSplitter, ClearDropsAHalfPacket)
{
    PacketSplitter s(QString(), QStringLiteral("\r"));
    s.feed("0000");
    s.clear();
    // Without clear() the packet would be "000012".
    EXPECT_EQ(s.feed("12\r"), QStringList{"12"});
}

} // namespace
