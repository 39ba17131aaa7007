/*
 * Drives the station screen with its real reading thread against a reader and a scale played by
 * pseudo-terminals, and judges the result by the rows left in the database. A test starts the
 * station, sets the scale sending, waits until the thread has begun a box, writes a code ended by
 * a carriage return, and polls until the expected row appears. A recorded box has a lote_entrada
 * id and its weight appended to string_plc; a refused one has neither, but an error message. Box
 * numbers passed to the waits count log lines, so they must go up by one with the codes sent. The
 * tests share a database, so each uses pre-labels of its own.
 */
#include "StationScreen.h"

#include "MessageBoxes.h"
#include "PseudoTerminal.h"
#include "TThreadLeitura.h"

#include <QPointer>
#include <QTemporaryDir>
#include <libpq-fe.h>
#include <vector>

namespace {

// 9 + 10 + 6 = 25 characters. The length matters: one test cuts the last one off to get a layout
// error.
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
        // The terminals' names go into the database next, so both must exist first.
        ASSERT_TRUE(m_leitor.isValid() && m_balanca.isValid());
        // the suite's tests share the database: each sets what it changes
        database().execute(
            QStringLiteral("UPDATE korva_pcp.parametro_balanca SET porta_leitor = '%1',"
                           " numero_decimais = 3, tamanho_string = 6"
                           " WHERE id_parametro_balanca = 2;"
                           " UPDATE korva_pcp.parametro_balanca_item SET porta = '%2',"
                           " tamanho_buffer = 6 WHERE id_parametro_balanca_item = 2;"
                           " UPDATE korva_pcp.linha_producao SET timeout_pesagem = 300,"
                           " imprime_etiqueta_erro = 1 WHERE id_linha_producao = 3")
                .arg(m_leitor.name(), m_balanca.name()));
        // Message boxes are collected instead of shown, since a modal one would block the test
        // with nobody to answer it. The call hands back the presenter it replaces, which TearDown
        // needs. Tests that expect a clean start check that m_avisos is empty.
        m_presenter = setMessageBoxPresenter([this](const MessageBoxRequest &r) {
            m_avisos << r.caption + QStringLiteral(" | ") + r.text;
            return QMessageBox::Ok;
        });
    }
    // The presenter goes back last, so a message raised while the screen is taken down still lands
    // in m_avisos. It must go back, because the lambda holds a pointer to this fixture, which is
    // destroyed after the test.
    void TearDown() override
    {
        StationScreenTest::TearDown();
        m_balanca.pare();
        setMessageBoxPresenter(m_presenter);
    }

    TF_ProducaoAutomatizada &iniciaEstacao()
    {
        TF_ProducaoAutomatizada &screen = showScreen();
        // Set before the start click, so that the thread started by it is the one that reads the
        // serial ports.
        screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
        EXPECT_TRUE(screen.selecionaLinha(3));
        // The button is a toggle: the same click stops a running station, and the caption "Parar"
        // tells that it is now running.
        screen.btnInicioClick();
        EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
        return screen;
    }

    // The reading thread has begun its n-th box: the per-box reset that empties the reader's
    // slot is logged just before it, so a code written after this is the box's.
    static bool iniciouCaixa(TF_ProducaoAutomatizada &screen, int n)
    {
        // The log grows, so the test is "at least n" and not "exactly n". n counts from the start
        // of the log: after LimpaMonitoragem the next box is number 1 again.
        return waitUntil([&] {
            return screen.monitorLines().filter(QStringLiteral(": ZeraVariaveisThread")).size() >=
                   n;
        });
    }

    // A box of the line's pre-label `n` (3000000000 + n) was recorded with these grams.
    static ::testing::AssertionResult gravada(int n, const QByteArray &gramas)
    {
        // For n = 105 and "20300" the row looked for is 0000020013000000105R1002%20300g. The count
        // must be exactly 1, so a box already recorded twice fails too. It has 15 seconds, as the
        // row comes only after the weighing window and the recording.
        const QByteArray lido = caixa(n);
        if (waitUntil(
                [&] {
                    return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                                 " WHERE id_lote_entrada IS NOT NULL AND string_plc = $1",
                                 {lido + gramas + "g"}) == 1;
                },
                15000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "rows of the box: " << linhasDaCaixa(n);
    }
    // Text for a failure message: what was recorded for the pre-label, whatever the weight or
    // error. It uses a connection of its own and closes it. A failed query gives an empty string.
    static std::string linhasDaCaixa(int n)
    {
        PGconn *conn = database().connect(true);
        // The LL suffix is needed: 3000000000 is beyond a 32-bit int. The array below holds only a
        // pointer into this byte array, so id must live until the query has run.
        const QByteArray id = QByteArray::number(3000000000LL + n);
        const char *valores[] = {id.constData()};
        // Without the coalesce a row with a null message would make the whole concatenation null,
        // and its code would be lost from the text.
        PGresult *r = PQexecParams(conn,
                                   "SELECT string_plc || ' ' || coalesce(mensagem_erro, '')"
                                   " FROM korva_pcp.producao_automatica"
                                   " WHERE string_plc LIKE '%' || $1 || '%'",
                                   1, nullptr, valores, nullptr, nullptr, 0);
        std::string linhas;
        // The status is part of the loop condition, so a failed result is not read but is still
        // cleared below.
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
            linhas += std::string(PQgetvalue(r, i, 0)) + "; ";
        PQclear(r);
        PQfinish(conn);
        return linhas;
    }
    // A box of pre-label `n` was refused with this error.
    static bool recusada(int n, const char *erro)
    {
        // A box without a weight is stored under the bare code, with no grams after it. The
        // message must match in full, so a refusal for another reason doesn't pass.
        const QByteArray lido = caixa(n);
        return waitUntil(
            [&] {
                return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                             " WHERE id_lote_entrada IS NULL AND string_plc = $1"
                             " AND mensagem_erro = $2",
                             {lido, erro}) == 1;
            },
            15000);
    }
    // Builds a code of the same 25-character layout as codigo: n = 105 gives
    // 0000020013000000105R1002%. The tests add the closing carriage return when they write it.
    static QByteArray caixa(int n)
    {
        return "000002001" + QByteArray::number(3000000000LL + n) + "R1002%";
    }
    // The read step has taken the code of pre-label `n` (it is weighing its box): the code
    // reached the screen and no code waits.
    static bool tomada(TF_ProducaoAutomatizada &screen, int n)
    {
        // Both conditions are needed: the slot shows which code was taken, and the empty queue
        // shows that a code written from now on will be the next one.
        return waitUntil([&] {
            return screen.receptionSlots().value(ReceptionSlots::vRetornoComPortLeitor) ==
                       QString::fromLatin1(caixa(n)) &&
                   screen.receptionSlots().readerCodes()->size() == 0;
        });
    }
    // Counts log lines that contain the text, over the whole log since it was last cleared. Part
    // of a message is enough, so "reaberta" counts the reader's and the scale's lines together.
    static qsizetype linhas(TF_ProducaoAutomatizada &screen, const QString &texto)
    {
        return screen.monitorLines().filter(texto).size();
    }

    // GoogleTest builds a new fixture for each test, so a test gets fresh terminals and no bytes
    // left by the one before.
    PseudoTerminal m_leitor, m_balanca;
    QStringList m_avisos;
    MessageBoxPresenter m_presenter;
};

// The plain good path. The scale's digits 020300 become 20300g behind the code, and the join
// proves that the row points to a box that exists.
TEST_F(ReadingThreadOnASerialLine, ACodeFromTheReaderAndTheScalesWeight_AreRecorded)
{
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    // The literal is split after \x02 on purpose: a hex escape takes in as many hex digits as
    // follow, so in one piece it would swallow the weight's digits.
    m_balanca.transmiteContinuamente("\x02"
                                     "020300\x03"); // 20,3 kg, again and again

    // The wait must come before the write: a code that arrives before the box's reset could be
    // emptied out of the slot by it.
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
    // The station must also come back to its waiting state after the box, not just write the row.
    EXPECT_TRUE(waitUntil([&] {
        return screen.statusText() == QString::fromUtf8("ERP Disponível - Aguardando...");
    }));
}

// Sends four bad readings through one running station, so it also shows that a refused box doesn't
// stop the next one. The silent-scale case has to stay first, because the scale is not stopped
// again until TearDown.
TEST_F(ReadingThreadOnASerialLine, FailedReadings_AreRecordedAsErrorRows)
{
    // A case is the code sent, whether the scale is sending by then, and the string_plc and
    // message expected in the error row.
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
    // Inside this test the counter hides the fixture's method of the same name, which is why the
    // codes are spelled out in the table.
    int caixa = 0;
    for (const auto &caso : casos) {
        ASSERT_TRUE(iniciouCaixa(screen, ++caixa));
        if (caso.balanca)
            m_balanca.transmiteContinuamente("\x02"
                                             "020300\x03");
        // The layout error's message ends with the code as it was read. Its case is told apart by
        // ten leading zeros in the expected string_plc; the others begin 000002001, with five
        // zeros, and keep their message as it is.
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

// A stop must let go of the ports, or the second start would bring up a message or read nothing.
// The second box is recorded by the new thread on the same two terminals.
TEST_F(ReadingThreadOnASerialLine, Stopping_ClosesThePorts_AndANewStartOpensThemAgain)
{
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    QPointer<ReadingThread> primeira = screen.threadAtual();
    screen.btnInicioClick();
    // The QPointer turns null when the thread object is destroyed, so this waits for the stop to
    // be complete and not just asked for.
    EXPECT_TRUE(waitUntil([&] { return !primeira; }));
    screen.LimpaMonitoragem(); // what follows is the new thread's
    // Clearing is waited for as well. Without it, iniciouCaixa(screen, 1) below could be satisfied
    // by the first thread's log lines, and the code would be written too early.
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

namespace {

const char *const semPeso = "ERROR_0002: Não leitura de peso na balança";

// Seven digits with four decimals: 0207257 is 20.7257 kg, recorded as 20725,7g with a decimal
// comma. The last query looks at the fourth decimal alone: a weight of 20.7257 gives 207257, whose
// remainder by 10 is 7, while one rounded to 20.726 would give 0. So the check needs no tare
// value, provided the tare has no more than three decimals.
TEST_F(ReadingThreadOnASerialLine, AScaleWithTenthsOfAGram_RecordsItsDecimals)
{
    database().execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET numero_decimais = 4,"
                                      " tamanho_string = 7 WHERE id_parametro_balanca = 2;"
                                      " UPDATE korva_pcp.parametro_balanca_item SET"
                                      " tamanho_buffer = 7 WHERE id_parametro_balanca_item = 2"));
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    m_balanca.transmiteContinuamente("\x02"
                                     "0207257\x03"); // 20,7257 kg
    ASSERT_TRUE(iniciouCaixa(screen, 1));
    ASSERT_TRUE(m_leitor.write(caixa(104) + "\r"));
    EXPECT_TRUE(gravada(104, "20725,7")) << screen.monitorLines().join('\n').toStdString();
    // the tenth of a gram reaches the box's net weight
    EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.lote_entrada le"
                    " JOIN korva_pcp.producao_automatica pa"
                    "   ON pa.id_lote_entrada = le.id_lote_entrada"
                    " WHERE pa.string_plc = $1 AND mod(round(le.peso * 10000), 10) = 7",
                    {caixa(104) + "20725,7g"}),
              1);
}

// A weight counts only if it comes in the box's own weighing window. The first box leaves a good
// weight behind, which the next two could wrongly be given.
TEST_F(ReadingThreadOnASerialLine, ABoxWithoutAWeightOfItsOwnWindow_IsRefused_NotGivenTheLastOne)
{
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    m_balanca.transmiteContinuamente("\x02"
                                     "020300\x03");
    ASSERT_TRUE(iniciouCaixa(screen, 1));
    ASSERT_TRUE(m_leitor.write(caixa(105) + "\r"));
    ASSERT_TRUE(gravada(105, "20300"));
    // The scale must be silent before the second box, or a fresh frame would fall into its window
    // and it would rightly be recorded.
    m_balanca.pare();

    // a frame shown while the station waits for the code, then silence
    ASSERT_TRUE(iniciouCaixa(screen, 2));
    ASSERT_TRUE(m_balanca.write("\x02"
                                "020300\x03"));
    // The frame must have been taken in before the code is sent. Otherwise it might still be on
    // its way and arrive inside the window.
    ASSERT_TRUE(waitUntil([&] {
        return screen.receptionSlots().value(ReceptionSlots::vRetornoComPortBalanca) ==
               QStringLiteral("020300");
    }));
    ASSERT_TRUE(m_leitor.write(caixa(106) + "\r"));
    EXPECT_TRUE(recusada(106, semPeso)) << screen.monitorLines().join('\n').toStdString();

    // frames without a weight all through the window
    ASSERT_TRUE(iniciouCaixa(screen, 3));
    // Six characters like a good frame, but with a minus sign among the digits, so it has the
    // right length and is no number.
    m_balanca.transmiteContinuamente("\x02"
                                     "0-0300\x03");
    ASSERT_TRUE(m_leitor.write(caixa(107) + "\r"));
    EXPECT_TRUE(recusada(107, semPeso)) << screen.monitorLines().join('\n').toStdString();
}

// The window is stretched to a second so that the next code surely arrives while the first box is
// still being weighed.
TEST_F(ReadingThreadOnASerialLine, ACodeReadWhileThePreviousBoxIsWeighed_GetsItsOwnBox)
{
    database().execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET timeout_pesagem ="
                                      " 1000 WHERE id_linha_producao = 3"));
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    m_balanca.transmiteContinuamente("\x02"
                                     "020300\x03");
    ASSERT_TRUE(iniciouCaixa(screen, 1));
    ASSERT_TRUE(m_leitor.write(caixa(115) + "\r"));
    // Written any earlier, the second code might arrive before the first was taken, and the test
    // would no longer be about the weighing window.
    ASSERT_TRUE(tomada(screen, 115));
    ASSERT_TRUE(m_leitor.write(caixa(108) + "\r"));
    EXPECT_TRUE(gravada(115, "20300"));
    EXPECT_TRUE(gravada(108, "20300")) << screen.monitorLines().join('\n').toStdString();
}

TEST_F(ReadingThreadOnASerialLine,
       ACodeInItsWindowWhenThePeriodicRestartComes_IsWeighedByTheNextRun)
{
    // The window is far longer than the restart interval of 50 set below, so the restart falls in
    // the middle of the weighing.
    database().execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET timeout_pesagem ="
                                      " 1500 WHERE id_linha_producao = 3"));
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    QPointer<ReadingThread> primeira = screen.threadAtual();
    m_balanca.transmiteContinuamente("\x02"
                                     "020300\x03");
    ASSERT_TRUE(iniciouCaixa(screen, 1));
    ASSERT_TRUE(m_leitor.write(caixa(109) + "\r"));
    ASSERT_TRUE(tomada(screen, 109));
    screen.setIntervaloReinicio(50);
    // The old thread must be gone and a new one in place. Waiting for just one of these could
    // catch the moment between them.
    ASSERT_TRUE(waitUntil([&] { return !primeira && screen.threadAtual() != nullptr; }));
    screen.setIntervaloReinicio(60 * 60 * 1000); // one restart is enough here

    EXPECT_TRUE(gravada(109, "20300")) << screen.monitorLines().join('\n').toStdString();
    // Exactly one row: the code must not be refused by the old run and then recorded by the new
    // one. LIKE finds both forms, the bare code and the code with grams; the % that ends the code
    // is itself a wildcard here, which does no harm.
    EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc LIKE $1",
                    {caixa(109) + "%"}),
              1);
}

// The line's flag decides whether a refused box gets an error label. It is changed while the
// station runs, and the first case sets it to 0 against the 1 it started with, so a value kept
// from the start would be noticed.
TEST_F(ReadingThreadOnASerialLine, ABoxRefusedByTheReadStep_GetsTheErrorLabelOfItsOwnLine)
{
    const struct
    {
        int imprimeEtiquetaErro;
        int preEtiqueta;
        bool etiqueta;
    } casos[] = {{0, 110, false}, {1, 111, true}};
    TF_ProducaoAutomatizada &screen = iniciaEstacao(); // the line's flag is 1 at the start
    // Not called caixa, since the loop needs the method of that name to build its codes.
    int caixaAtual = 0;
    for (const auto &caso : casos) {
        database().execute(QStringLiteral("UPDATE korva_pcp.linha_producao SET"
                                          " imprime_etiqueta_erro = %1 WHERE id_linha_producao = 3")
                               .arg(caso.imprimeEtiquetaErro));
        ASSERT_TRUE(iniciouCaixa(screen, ++caixaAtual));
        // The log is cumulative, so the labels of this box are the difference between two counts.
        const qsizetype antes = linhas(screen, QStringLiteral("Inicio Impressao Erro"));
        ASSERT_TRUE(m_leitor.write(caixa(caso.preEtiqueta) + "\r")); // a silent scale
        ASSERT_TRUE(recusada(caso.preEtiqueta, semPeso));
        // The screen refresh is taken as the end of the box. Without this wait the case that
        // expects no label could pass just because it had not been printed yet.
        ASSERT_TRUE(waitUntil(
            [&] { return linhas(screen, QStringLiteral("Refresh Atualiza Tela")) >= caixaAtual; }));
        EXPECT_EQ(linhas(screen, QStringLiteral("Inicio Impressao Erro")) - antes,
                  caso.etiqueta ? 1 : 0)
            << caso.imprimeEtiquetaErro;
    }
}

// The loss and the return of a port must be logged once per port, not at each new attempt to open
// it. The station isn't restarted: the same run has to find the devices again under the same
// paths.
TEST_F(ReadingThreadOnASerialLine, PortsUnpluggedAndPluggedBack_AreToldOfOnce_AndBoxesFlowAgain)
{
    // Declared before the two device names, so it is destroyed after them and the folder outlives
    // the paths inside it.
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    SerialDeviceName leitor(pasta.filePath(QStringLiteral("leitor")));
    SerialDeviceName balanca(pasta.filePath(QStringLiteral("balanca")));
    database().execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET porta_leitor ="
                                      " '%1' WHERE id_parametro_balanca = 2;"
                                      " UPDATE korva_pcp.parametro_balanca_item SET porta ="
                                      " '%2' WHERE id_parametro_balanca_item = 2")
                           .arg(leitor.path(), balanca.path()));
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    balanca.terminal().transmiteContinuamente("\x02"
                                              "020300\x03");
    ASSERT_TRUE(iniciouCaixa(screen, 1));
    ASSERT_TRUE(leitor.terminal().write(caixa(112) + "\r"));
    ASSERT_TRUE(gravada(112, "20300"));

    // the scale goes: a box meanwhile is refused, not given the scale's last weight
    balanca.unplug();
    // The box is sent only once the loss has been noticed, so its refusal is due to a scale known
    // to be gone.
    ASSERT_TRUE(waitUntil(
        [&] { return linhas(screen, QString::fromUtf8("Porta serial da balança perdida")) == 1; }));
    ASSERT_TRUE(iniciouCaixa(screen, 2));
    ASSERT_TRUE(leitor.terminal().write(caixa(113) + "\r"));
    ASSERT_TRUE(recusada(113, semPeso));

    // and the reader: nothing is read until it is back
    leitor.unplug();
    ASSERT_TRUE(waitUntil(
        [&] { return linhas(screen, QStringLiteral("Porta serial do leitor perdida")) == 1; }));
    ASSERT_TRUE(balanca.plugIn());
    ASSERT_TRUE(leitor.plugIn());
    // A different weight from before, 21.500 kg instead of 20.300, so that the last box can't pass
    // with a remembered value.
    balanca.terminal().transmiteContinuamente("\x02"
                                              "021500\x03");
    ASSERT_TRUE(waitUntil([&] { return linhas(screen, QStringLiteral("reaberta")) == 2; }));
    ASSERT_TRUE(iniciouCaixa(screen, 3));
    ASSERT_TRUE(leitor.terminal().write(caixa(114) + "\r"));
    EXPECT_TRUE(gravada(114, "21500")) << screen.monitorLines().join('\n').toStdString();

    // Counted again at the end, after a whole box has gone by, to catch a message repeated in the
    // meantime.
    EXPECT_EQ(linhas(screen, QStringLiteral("perdida")), 2);
    EXPECT_EQ(linhas(screen, QStringLiteral("reaberta")), 2);
}

} // namespace
