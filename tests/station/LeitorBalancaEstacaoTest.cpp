#include "StationScreen.h"

#include "MessageBoxes.h"
#include "PseudoTerminal.h"
#include "TThreadLeitura.h"

#include <QPointer>
#include <libpq-fe.h>
#include <vector>

namespace {

const QByteArray codigo = "000002001"
                          "3000000101"
                          "R1002%"; // product 2001, pre-label, pieces

// Demo line 3: a barcode reader and a scale on serial ports of the demo station, here
// pseudo-terminals; the weighing window short, so a box takes a moment.
class ReadingThreadOnASerialLine : public StationScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_leitor.isValid() && m_balanca.isValid());
        database().execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET porta_leitor ="
                                          " '%1' WHERE id_parametro_balanca = 2;"
                                          " UPDATE korva_pcp.parametro_balanca_item SET porta ="
                                          " '%2' WHERE id_parametro_balanca_item = 2;"
                                          " UPDATE korva_pcp.linha_producao SET timeout_pesagem ="
                                          " 300 WHERE id_linha_producao = 3")
                               .arg(m_leitor.name(), m_balanca.name()));
        m_presenter = setMessageBoxPresenter([this](const MessageBoxRequest &r) {
            m_avisos << r.caption + QStringLiteral(" | ") + r.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        StationScreenTest::TearDown();
        m_balanca.pare();
        setMessageBoxPresenter(m_presenter);
    }

    TF_ProducaoAutomatizada &iniciaEstacao()
    {
        TF_ProducaoAutomatizada &screen = showScreen();
        screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
        EXPECT_TRUE(screen.selecionaLinha(3));
        screen.btnInicioClick();
        EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
        return screen;
    }

    // The reading thread has begun its n-th box: the per-box reset that empties the reader's
    // slot is logged just before it, so a code written after this is the box's.
    static bool iniciouCaixa(TF_ProducaoAutomatizada &screen, int n)
    {
        return waitUntil([&] {
            return screen.monitorLines().filter(QStringLiteral(": ZeraVariaveisThread")).size() >=
                   n;
        });
    }

    PseudoTerminal m_leitor, m_balanca;
    QStringList m_avisos;
    MessageBoxPresenter m_presenter;
};

TEST_F(ReadingThreadOnASerialLine, ACodeFromTheReaderAndTheScalesWeight_AreRecorded)
{
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    m_balanca.transmiteContinuamente("\x02"
                                     "020300\x03"); // 20,3 kg, again and again

    ASSERT_TRUE(iniciouCaixa(screen, 1));
    ASSERT_TRUE(m_leitor.write(codigo + "\r"));

    EXPECT_TRUE(waitUntil(
        [&] {
            return conta("SELECT count(*) FROM korva_pcp.lote_entrada le"
                         " JOIN korva_pcp.producao_automatica pa"
                         "   ON pa.id_lote_entrada = le.id_lote_entrada"
                         " WHERE pa.id_pre_etiqueta = 3000000101 AND pa.string_plc = $1",
                         {codigo + "20300g"}) == 1;
        },
        15000))
        << screen.monitorLines().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return screen.statusText() == QString::fromUtf8("ERP Disponível - Aguardando...");
    }));
}

TEST_F(ReadingThreadOnASerialLine, FailedReadings_AreRecordedAsErrorRows)
{
    const struct
    {
        QByteArray lido;
        bool balanca;
        QByteArray stringPlc;
        const char *erro;
    } casos[] = {
        // first: no frame of the scale is on its way yet
        {"000002001"
         "3000000102"
         "R1002%",
         false,
         "000002001"
         "3000000102"
         "R1002%",
         "ERROR_0002: Não leitura de peso na balança"},
        {codigo.left(24), true, "00000000000000000000000000000g",
         "ERROR_0019: Layout de etiqueta com diferença no tamanho de caracteres permitidos.: "},
        {"000002001"
         "3000099999"
         "R1002%",
         true,
         "000002001"
         "3000099999"
         "R1002%",
         "ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)"},
        {"000002001"
         "0000000000"
         "R1002%",
         true,
         "000002001"
         "0000000000"
         "R1002%",
         "ERROR_0001: Não leitura de pré-etiqueta na balança"},
    };
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    int caixa = 0;
    for (const auto &caso : casos) {
        ASSERT_TRUE(iniciouCaixa(screen, ++caixa));
        if (caso.balanca)
            m_balanca.transmiteContinuamente("\x02"
                                             "020300\x03");
        const QByteArray mensagem =
            QByteArray(caso.erro) +
            (caso.stringPlc.startsWith("0000000000") ? caso.lido : QByteArray());
        ASSERT_TRUE(m_leitor.write(caso.lido + "\r"));
        EXPECT_TRUE(waitUntil(
            [&] {
                // on the pre-label's line: the first code names it before its weight fails,
                // and the line stays the thread's for the codes that name none
                return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                             " WHERE string_plc = $1 AND mensagem_erro = $2"
                             " AND id_lote_entrada IS NULL AND id_linha_producao = 3",
                             {caso.stringPlc, mensagem}) == 1;
            },
            15000))
            << caso.lido.constData() << "\n"
            << screen.monitorLines().join('\n').toStdString();
    }
}

TEST_F(ReadingThreadOnASerialLine, Stopping_ClosesThePorts_AndANewStartOpensThemAgain)
{
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    QPointer<ReadingThread> primeira = screen.threadAtual();
    screen.btnInicioClick();
    EXPECT_TRUE(waitUntil([&] { return !primeira; }));
    screen.LimpaMonitoragem(); // what follows is the new thread's
    ASSERT_TRUE(waitUntil([&] { return screen.monitorLines().isEmpty(); }));

    screen.btnInicioClick();
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    m_balanca.transmiteContinuamente("\x02"
                                     "020300\x03");
    const QByteArray outro = "000002001"
                             "3000000103"
                             "R1002%";
    ASSERT_TRUE(waitUntil([&] { return screen.threadAtual() != nullptr; }));
    ASSERT_TRUE(iniciouCaixa(screen, 1));
    ASSERT_TRUE(m_leitor.write(outro + "\r"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                         " WHERE id_lote_entrada IS NOT NULL AND string_plc = $1",
                         {outro + "20300g"}) == 1;
        },
        15000))
        << screen.monitorLines().join('\n').toStdString();
}

} // namespace
