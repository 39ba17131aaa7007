/*
 * Checks how TBalanca turns the text of a scale into a weight, a stability flag and a count of
 * equal readings, and how it cuts a serial stream into frames. The processarString tests build the
 * object with parser() and feed it frames in order; the order matters, as a rejected frame leaves
 * the state of the one before. The geraStringLeitura test feeds deliveries instead and checks both
 * the result and the text left in the buffer.
 */
#include "TBalanca.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Positions count from 1: {4, 6, 3} on "ST,001234kg" takes "001234" and divides by 1000, giving
// 1.234.
struct Layout
{
    qint16 inicio;
    qint16 tamanho;
    qint16 decimais;
    // With 0 the packet's length is not checked, so cases with frames of different lengths can
    // leave it out.
    qint16 tamanhoBuffer = 0;
};

TBalanca parser(const Layout &l)
{
    TBalanca b;
    b.PosicaoInicioPeso = l.inicio;
    b.TamanhoPeso = l.tamanho;
    b.CasasDecimaisPeso = l.decimais;
    b.TamanhoBuffer = l.tamanhoBuffer;
    return b;
}

TEST(TBalancaProcessarString, TheWeightField_IsAcceptedOnlyWhenItHoldsDigits)
{
    // For "1.234,5" with 2 decimals, dropping one comma and one point leaves "12345", so 123.45;
    // "1.2.3" still holds a point after that and is rejected. The "\x02" literal is split from the
    // zeros because a hex escape would take the digits after it as its own.
    const struct
    {
        const char *nome;
        Layout layout;
        std::vector<const char *> quadros; // the last one decides
        double peso;
        bool lido; // the last frame gave that weight (not the previous one)
    } casos[] = {
        {"the documented packet", {4, 6, 3}, {"ST,001234kg"}, 1.234, true},
        {"a sign in the field keeps the previous weight",
         {4, 6, 3},
         {"ST,002000kg", "ST,-01234kg"},
         2.0,
         false},
        {"blanks around the digits", {1, 7, 3}, {"   1234"}, 1.234, true},
        {"an inner blank keeps the previous weight", {1, 5, 3}, {"02000", "12 34"}, 2.0, false},
        {"a letter keeps the previous weight", {1, 6, 3}, {"002000", "00A234"}, 2.0, false},
        {"the first comma and the first point are dropped", {1, 7, 2}, {"1.234,5"}, 123.45, true},
        {"three points keep the previous weight", {1, 7, 0}, {"1", "1.2.3.4"}, 1.0, false},
        {"two points (a thousands separator) keep the previous weight",
         {1, 5, 0},
         {"1", "1.2.3"},
         1.0,
         false},
        {"line ends inside the frame are skipped", {1, 6, 3}, {"\r\n001500"}, 1.5, true},
        {"a field past the frame's end takes what is there", {3, 10, 1}, {"AB123"}, 12.3, true},
        {"no good frame yet: zero", {1, 6, 3}, {"ABCDEF"}, 0.0, false},
        {"zero on the scale",
         {2, 6, 3},
         {"\x02"
          "000000"},
         0.0,
         true},
        {"frame length: a short packet keeps the previous weight",
         {12, 6, 3, 17},
         {"XXXXXXXXXXX002000", "XXXXXXXXXXX00300"},
         2.0,
         false},
        {"frame length: a long packet is cut before the field is taken",
         {12, 7, 3, 17},
         {"XXXXXXXXXXX0030009"},
         3.0,
         true},
        {"frame length equal to the packet", {1, 6, 3, 6}, {"004000"}, 4.0, true},
        {"a tenth of a gram", {1, 6, 4}, {"207257"}, 20.7257, true},
    };
    for (const auto &caso : casos) {
        // A new object for each case: "no good frame yet" expects 0 and must not see the weight of
        // the case before.
        TBalanca b = parser(caso.layout);
        bool lido = false;
        for (const char *quadro : caso.quadros)
            lido = b.processarString(QString::fromLatin1(quadro));
        EXPECT_DOUBLE_EQ(b.Peso(), caso.peso) << caso.nome;
        EXPECT_EQ(lido, caso.lido) << caso.nome;
        // PesoAnterior is brought up to date by the same call: after a single good frame on a new
        // object it already equals Peso.
        EXPECT_DOUBLE_EQ(b.PesoAnterior(), caso.peso) << caso.nome;
    }
}

TEST(TBalancaProcessarString, Stability_FollowsTheCharacterTheCountOrTheProtocol)
{
    // With three checks the first frame counts 0, the next two 1 and 2, and the fourth reaches 3
    // and is stable; the change to 2.000 starts again. In the last case the count of 1 is met from
    // the second frame on, yet the letter U alone decides.
    const struct
    {
        const char *nome;
        qint16 utilizaEstabilizacao;
        qint16 verificacoes;
        bool prt1;
        std::vector<const char *> quadros;
        // Needs one entry per frame, as the loop indexes both vectors with the same i.
        std::vector<bool> estavel; // after each frame
    } casos[] = {
        {"the character at its position",
         1,
         0,
         false,
         {"S001000", "U001000", "S001000"},
         {true, false, true}},
        {"three checks: stable at the fourth equal parse",
         0,
         3,
         false,
         {"S001000", "S001000", "S001000", "S001000", "S002000"},
         {false, false, false, true, false}},
        {"no character and no count: never", 0, 0, false, {"S001000", "S001000"}, {false, false}},
        {"the protocol: always", 1, 0, true, {"U001000", "U001500"}, {true, true}},
        {"the character asked for but the count ignored",
         1,
         1,
         false,
         {"U001000", "U001000", "U001000"},
         {false, false, false}},
    };
    for (const auto &caso : casos) {
        TBalanca b = parser({2, 6, 3});
        b.PosicaoCaracterEstabilizacao = 1;
        b.CaracterPesoEstavel = QStringLiteral("S");
        b.UtilizaEstabilizacaoBalanca = caso.utilizaEstabilizacao;
        b.QuantidadeVerificacoesPeso = caso.verificacoes;
        b.UtilizaProtocoloPrt1 = caso.prt1;
        for (size_t i = 0; i < caso.quadros.size(); ++i) {
            b.processarString(QString::fromLatin1(caso.quadros[i]));
            EXPECT_EQ(b.PesoEstavel(), caso.estavel[i]) << caso.nome << ", frame " << i;
        }
    }
}

TEST(TBalancaProcessarString, AShortPacket_KeepsThePreviousStability)
{
    TBalanca b = parser({2, 6, 3, 7});
    b.UtilizaProtocoloPrt1 = true;
    b.processarString(QStringLiteral("S001000"));
    // With the protocol off, and neither character nor count in use, an accepted frame would give
    // false; true afterwards proves that the six characters, one short of 7, changed nothing.
    b.UtilizaProtocoloPrt1 = false;
    b.processarString(QStringLiteral("S00100"));
    EXPECT_TRUE(b.PesoEstavel());
    EXPECT_DOUBLE_EQ(b.Peso(), 1.0);
}

TEST(TBalancaProcessarString, EqualParses_AreCounted)
{
    TBalanca b = parser({1, 6, 3});
    for (int i = 0; i < 4; ++i)
        b.processarString(QStringLiteral("001000"));
    // The first parse has no equal before it, so four parses count 3.
    EXPECT_EQ(b.QuantidadeVezesPesoVerificado(), 3);
    b.processarString(QStringLiteral("001001"));
    EXPECT_EQ(b.QuantidadeVezesPesoVerificado(), 0);
}

TEST(TBalancaGeraStringLeitura, FramesAreCutAtTheStartCharacter)
{
    const QString stx(QChar(2));
    const QString vinteCinco = QStringLiteral("0123456789012345678901234");
    // No value and an empty string are different results: std::nullopt means the buffer is still
    // shorter than a frame, an empty string that it was long enough but no whole frame followed a
    // start character. A TamanhoBuffer of 0 cuts 25 characters. In the TCP case "001" and "2345xy"
    // join to "0012345" after the start, and "xy" waits for the next call.
    const struct
    {
        const char *nome;
        qint16 tamanhoBuffer;
        qint32 inicio;
        QStringList entregas;
        std::optional<QString> resultado; // of the last delivery
        QString buffer;
    } casos[] = {
        {"noise, a frame of 25, two more",
         0,
         2,
         {"ab" + stx + vinteCinco + "xy"},
         vinteCinco,
         "xy"},
        {"fewer characters than a frame: no result",
         0,
         2,
         {stx + "0123"},
         std::nullopt,
         stx + "0123"},
        {"a frame cut by TCP", 7, 2, {stx + "001", "2345xy"}, QStringLiteral("0012345"), "xy"},
        {"no start character: empty, the text kept", 3, 2, {"12345"}, QString(), "12345"},
        {"the start too near the end: what precedes it goes",
         5,
         2,
         {"123" + stx + "45"},
         QString(),
         stx + "45"},
        {"a start code of 0 is never found",
         3,
         0,
         {QString(QChar(0)) + "123"},
         QString(),
         QString(QChar(0)) + "123"},
        {"the buffer keeps its last 200 characters",
         3,
         2,
         {QString(250, QLatin1Char('9'))},
         QString(),
         QString(200, QLatin1Char('9'))},
    };
    for (const auto &caso : casos) {
        TBalanca b;
        b.TamanhoBuffer = caso.tamanhoBuffer;
        b.CaracterInicioString = caso.inicio;
        std::optional<QString> resultado;
        for (const QString &entrega : caso.entregas)
            resultado = b.geraStringLeitura(entrega);
        EXPECT_EQ(resultado, caso.resultado) << caso.nome;
        EXPECT_EQ(b.StringSerial(), caso.buffer) << caso.nome;
    }
}

} // namespace
