#include "StationScreen.h"

#include "ReadingThread.h"
#include "StationConfig.h"
#include "StationWindow.h"
#include "U_KORVA.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <atomic>
#include <mutex>

namespace {

// Compared component by component, so a shade one step off fails the tests.
const QColor verde(0, 128, 0);
const QColor vermelhoEscuro(204, 0, 0);
const QColor cinza(160, 160, 164);

// Runs on the empty factory that showScreen sets: starting changes what the screen shows and
// allows, but creates no thread.
class ScreenStates : public StationScreenTest
{
protected:
    // grey and disabled, and F10 leaves the station as it was
    void expectStartUnavailable(TF_ProducaoAutomatizada &screen)
    {
        EXPECT_EQ(screen.panelColour(), cinza);
        EXPECT_FALSE(screen.panelEnabled());
        // Sent to the grid, not to the disabled button: F10 is a second way to start and has to
        // obey the same conditions.
        pressKey(screen.grid(), Qt::Key_F10);
        EXPECT_EQ(screen.startCaption(), QStringLiteral("Iniciar"));
        EXPECT_EQ(screen.statusText(), QStringLiteral("Aguardando iniciar o processo..."));
    }
};

TEST_F(ScreenStates, ShowingFillsLinesDateAndStation_AndWaitsToStart)
{
    TF_ProducaoAutomatizada &screen = showScreen();

    EXPECT_EQ(screen.statusText(), QStringLiteral("Aguardando iniciar o processo..."));
    EXPECT_EQ(screen.estacao(), QLatin1String(demoStation));
    EXPECT_EQ(screen.dataProducao(), DataServidor().date());
    EXPECT_EQ(screen.codControleConexao, 10);

    auto *linhas = child<QComboBox>("DBLookupComboBox1");
    ASSERT_NE(linhas, nullptr);
    // by description: 'TODAS' falls after the demo's "LINHA ..." names
    const QStringList esperadas = {
        QStringLiteral("LINHA 01 - DESOSSA (TORFRESMA)"),
        QStringLiteral("LINHA 02 - EMBALAGEM (APLIPACK)"),
        QString::fromUtf8("LINHA 03 - LEITOR SERIAL E BALANÇA"),
        QStringLiteral("LINHA 04 - EMBALAGEM (ASUAN PLC)"),
        QStringLiteral("TODAS"),
    };
    // Comparing the whole list checks the order and also catches a line too many, which looking up
    // single names would not.
    QStringList mostradas;
    for (int i = 0; i < linhas->count(); ++i)
        mostradas << linhas->itemText(i);
    EXPECT_EQ(mostradas, esperadas);

    // nothing picked yet: the list stands on its first row, a "Torfresma" line
    EXPECT_TRUE(linhas->currentText().isEmpty());
    EXPECT_EQ(screen.linhaSelecionada().value(QStringLiteral("ID_LINHA_PRODUCAO")).toInt(), 1);
    EXPECT_EQ(screen.windowTitle(),
              QString::fromUtf8("Produção Automática - Conexão Balança/Leitor Serial"));
    EXPECT_EQ(screen.parametros().value(QStringLiteral("CODIGO_EMPRESA")).toInt(), 1);
    EXPECT_EQ(screen.parametrosProducao().value(QStringLiteral("PORTA_IMPRESSORA_1")).toString(),
              QStringLiteral("GENERIC"));
    EXPECT_EQ(screen.validaTodasLinhasAplipack().size(), 1);
    EXPECT_EQ(
        screen.validaTodasLinhasAplipack().value(0, QStringLiteral("PORT_AUTOMATIZACAO")).toInt(),
        9102);
}

// The list already stands on its first row, so linhaSelecionada() gives a line before anyone picks
// one; that row must not be enough to start.
TEST_F(ScreenStates, WithoutALinePicked_StartIsGreyAndDisabled_AndF10DoesNothing)
{
    TF_ProducaoAutomatizada &screen = showScreen();

    expectStartUnavailable(screen);
}

TEST_F(ScreenStates, WithoutAStationName_StartIsGreyAndDisabled_AndF10DoesNothing)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    // The station is first made ready to start, and this is asserted, so that the missing name is
    // the one thing left to disable it.
    ASSERT_TRUE(screen.selecionaLinha(1));
    ASSERT_TRUE(screen.panelEnabled());

    // no client name and no computer name: the station field stays empty
    child<QLineEdit>("edtestacao")->clear();
    // The field was emptied from code, so the test asks for the button's state to be worked out
    // again instead of counting on the field to cause it.
    screen.AtualizaBotaoInicio();

    expectStartUnavailable(screen);
}

TEST_F(ScreenStates, WithLineDateAndStation_StartIsGreenAndEnabled)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    ASSERT_TRUE(screen.selecionaLinha(3));

    EXPECT_EQ(screen.panelColour(), verde);
    EXPECT_TRUE(screen.panelEnabled());
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Iniciar"));
    EXPECT_EQ(screen.linhaSelecionada().value(QStringLiteral("ID_LINHA_PRODUCAO")).toInt(), 3);
    EXPECT_FALSE(screen.selecionaLinha(99)); // not a line of this user
    EXPECT_EQ(screen.linhaSelecionada().value(QStringLiteral("ID_LINHA_PRODUCAO")).toInt(), 3);
}

TEST_F(ScreenStates, Start_ShowsPararOnDarkRed_LocksLineAndDate_AndWaitsForTheWeighing)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    ASSERT_TRUE(screen.selecionaLinha(1));

    // Clicked on the button itself, which also checks that it is wired to the start; the other
    // tests call btnInicioClick() directly.
    child<QPushButton>("btnInicio")->click();

    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
    EXPECT_EQ(screen.panelColour(), vermelhoEscuro);
    EXPECT_TRUE(screen.panelEnabled());
    EXPECT_FALSE(screen.lineSelectorEnabled());
    EXPECT_FALSE(screen.dateEnabled());
    EXPECT_FALSE(screen.selecionaLinha(2)); // the running line stays
    EXPECT_EQ(screen.linhaSelecionada().value(QStringLiteral("ID_LINHA_PRODUCAO")).toInt(), 1);
    EXPECT_EQ(screen.statusText(), QStringLiteral("Aguardando a pesagem..."));
    EXPECT_EQ(screen.statusColour(), QColor(Qt::black));
    // While the station runs, close() is refused and the window stays up. The fixture's TearDown
    // asks the same isClosable() to know whether it must stop the process before destroying the
    // screen.
    EXPECT_FALSE(screen.isClosable());
    EXPECT_FALSE(screen.close());
    EXPECT_TRUE(screen.isVisible());
}

TEST_F(ScreenStates, Stop_ShowsParadoInRed_AndIniciarOnGreen)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    ASSERT_TRUE(screen.selecionaLinha(1));
    screen.btnInicioClick();
    screen.btnInicioClick();

    // A stopped station does not go back to the opening text "Aguardando iniciar o processo...",
    // though its button again offers the start.
    EXPECT_EQ(screen.statusText(), QStringLiteral("Parado"));
    EXPECT_EQ(screen.statusColour(), QColor(Qt::red));
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Iniciar"));
    EXPECT_EQ(screen.panelColour(), verde);
    EXPECT_TRUE(screen.lineSelectorEnabled());
    EXPECT_TRUE(screen.dateEnabled());
    EXPECT_TRUE(screen.close());
}

TEST_F(ScreenStates, F10_StartsAndStopsTheStation_WhicheverWidgetHasTheKey)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    ASSERT_TRUE(screen.selecionaLinha(2));

    pressKey(child<QComboBox>("DBLookupComboBox1"), Qt::Key_F10);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));

    // a held key repeats: the station does not flicker between states
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, QString(), true);
    // The last argument above marks the event as an auto-repeat. The F10 sent next has no such
    // mark and does stop the station, so it is the mark that makes the difference.
    QApplication::sendEvent(screen.grid(), &repeat);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));

    pressKey(screen.grid(), Qt::Key_F10);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Iniciar"));
    EXPECT_EQ(screen.statusText(), QStringLiteral("Parado"));
}

TEST_F(ScreenStates, Escape_DoesNotCloseTheScreen)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    pressKey(screen.grid(), Qt::Key_Escape);
    EXPECT_TRUE(screen.isVisible());
}

TEST_F(ScreenStates, StatusIsRedOnlyWhileItReadsParado)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    // The match is exact: "Parado " with a trailing space stays black. "Parado" comes twice, with
    // other texts between, to show that the red goes away and comes back.
    const struct
    {
        const char *texto;
        QColor cor;
    } casos[] = {
        {"Parado", Qt::red},
        {"Lendo Peso...", Qt::black},
        {"Parado ", Qt::black},
        {"Parado", Qt::red},
        {"ERP Disponível - Aguardando...", Qt::black},
    };
    for (const auto &caso : casos) {
        // Written straight into the field, so the colour has to follow the text whoever sets it.
        screen.edtprogresso()->setText(QString::fromUtf8(caso.texto));
        EXPECT_EQ(screen.statusColour(), caso.cor) << caso.texto;
    }
}

TEST_F(ScreenStates, PickingALine_ReopensItsManualProcesses)
{
    // Ids and sequences disagree on purpose. By sequencia the order is 92, 91, 90, but 92 is 'A'
    // and must be skipped, which leaves 91 as the first 'M'. Ordering by id would give 90 instead.
    // The rows go in before the screen is made and the line picked.
    database().execute(QStringLiteral(
        "INSERT INTO korva_pcp.processo (id_processo, descricao, codigo_almoxarifado) VALUES"
        " (90, 'EMBALAGEM', 30), (91, 'PESAGEM MANUAL', 31), (92, 'AUTOMATICO', 32);"
        "INSERT INTO korva_pcp.linha_producao_processo"
        " (id_linha_producao, id_processo, sequencia, pesagem_saida) VALUES"
        " (3, 90, 2, 'M'), (3, 91, 1, 'M'), (3, 92, 0, 'A');"));
    TF_ProducaoAutomatizada &screen = showScreen();

    ASSERT_TRUE(screen.selecionaLinha(3));
    EXPECT_EQ(screen.processoAtual().value(QStringLiteral("ID_PROCESSO")).toInt(), 91);
    EXPECT_EQ(screen.processoAtual().value(QStringLiteral("CODIGO_ALMOXARIFADO")).toInt(), 31);

    ASSERT_TRUE(screen.selecionaLinha(1)); // its only process is weighed automatically
    // Empty, not still 91: the process of the line just left must not survive the new pick.
    EXPECT_TRUE(screen.processoAtual().isEmpty());
}

TEST_F(ScreenStates, LinkHandlersReplaceTheirSlots)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    ReceptionSlots &recepcao = screen.receptionSlots();

    // The blanks and the carriage return around the reading are dropped, leaving its 19 digits.
    screen.DataPacketLeitorPacket(QStringLiteral("  0000010011000000001 \r"));
    EXPECT_EQ(recepcao.value(ReceptionSlots::vRetornoComPortLeitor),
              QStringLiteral("0000010011000000001"));
    // Nobody took the first reading; the second replaces it and is not appended or queued behind
    // it.
    screen.DataPacketLeitorPacket(QStringLiteral("segunda"));
    EXPECT_EQ(recepcao.value(ReceptionSlots::vRetornoComPortLeitor), QStringLiteral("segunda"));

    screen.DataPacketBalancaPacket(QStringLiteral(" 012345 "));
    EXPECT_EQ(recepcao.value(ReceptionSlots::vRetornoComPortBalanca), QStringLiteral("012345"));

    // The nine bytes are 0x02, six digits, 0xE9 and a blank. Unlike DataPacketBalancaPacket, this
    // handler keeps the control character and the blank, and byte 0xE9 becomes the one character
    // 'é'. The literal is split after \x02 because the escape would otherwise take the digits that
    // follow as part of itself.
    screen.ssClientBalancaRead(QByteArray("\x02"
                                          "012345\xe9 ",
                                          9));
    EXPECT_EQ(recepcao.value(ReceptionSlots::vRetornossClientBalanca),
              QString::fromUtf8("\x02"
                                "012345é "));

    // The ends are trimmed, line break included, but the "%20" inside stays as it is and is not
    // decoded to a blank.
    screen.ssClientAutomatizacaoRead(QByteArray(" 0000010011000000001R1012%20000g\r\n"));
    EXPECT_EQ(recepcao.value(ReceptionSlots::vRetornossClientAutomatizacao),
              QStringLiteral("0000010011000000001R1012%20000g"));

    // a complete reading, framed by the link: kept as it stands
    screen.ssServerAutomatizacaoClientRead(QString::fromLatin1("0000010011000000001R1012%20000g"));
    EXPECT_EQ(recepcao.value(ReceptionSlots::vRetornossServerAutomatizacao),
              QStringLiteral("0000010011000000001R1012%20000g"));
}

// The reading thread is not part of the build yet: this stand-in runs until it is asked
// to stop (or told to fail) and records what the screen asks of it.
struct ThreadCalls
{
    // Held by each method that records and by the tests while they read the record. falhar is
    // atomic instead, because run() polls it without the lock.
    std::mutex lock;
    int zerou = 0;
    int desconectou = 0;
    QStringList paradas; // the stop calls, in order
    Variant rendimento;
    // Starts at -1 because 0 is the value the start test expects: a setIdioma() that was never
    // called would otherwise pass.
    int idioma = -1;
    std::atomic<bool> falhar{false};
};

// Replaces the calls the screen makes on a reading thread with plain recording. The factory hands
// the screen a raw pointer and the tests keep none that owns it: they follow the object through a
// QPointer and expect it to be destroyed after its run() ends.
class StandInReadingThread : public ReadingThread
{
public:
    StandInReadingThread(TF_ProducaoAutomatizada &screen, std::shared_ptr<ThreadCalls> calls,
                         QString esteira)
        : m_screen(screen), m_calls(std::move(calls)), m_esteira(std::move(esteira))
    {
    }

    QString vEsteira() const override { return m_esteira; }
    void ZeraVariaveisThread() override
    {
        std::scoped_lock l(m_calls->lock);
        ++m_calls->zerou;
    }
    void setUtilizaRendimento(const Variant &value) override
    {
        std::scoped_lock l(m_calls->lock);
        m_calls->rendimento = value;
    }
    void setIdioma(int idioma) override
    {
        std::scoped_lock l(m_calls->lock);
        m_calls->idioma = idioma;
    }
    void ParaEsteira() override
    {
        std::scoped_lock l(m_calls->lock);
        // Kept in one list with DesconectarThread, since two separate counters could not show
        // which call came first.
        m_calls->paradas << QStringLiteral("ParaEsteira");
    }
    void DesconectarThread() override
    {
        std::scoped_lock l(m_calls->lock);
        ++m_calls->desconectou;
        m_calls->paradas << QStringLiteral("DesconectarThread");
    }

protected:
    void run() override
    {
        // DesconectarThread() only records here, so a stop must also request the interruption for
        // this loop to end; it is noticed at the next 2 ms turn.
        while (!isInterruptionRequested() && !m_calls->falhar)
            msleep(2);
        if (m_calls->falhar) {
            // Raised on the screen before run() returns, so the flag is already set when the end
            // of the thread is handled.
            m_screen.vErroThread = true;
            requestInterruption();
        }
    }

private:
    // A reference used from run(): the screen has to outlive the thread.
    TF_ProducaoAutomatizada &m_screen;
    std::shared_ptr<ThreadCalls> m_calls;
    QString m_esteira;
};

// A line of an "Asuan" conveyor whose name comes first: the caption follows it, and
// stays when the operator then picks 'TODAS'.
using AsuanLine = StationScreenTest;

TEST_F(AsuanLine, TheCaptionFollowsTheLineCurrentWhenTheScreenIsShown)
{
    // Both rows go in before the screen loads its lines. 'A - LINHA ASUAN' sorts ahead of the
    // 'LINHA ...' names and so becomes the first row; the second insert ties it to the user
    // 'operador'.
    database().execute(QStringLiteral(
        "INSERT INTO korva_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao,"
        " ativa, utiliza_esteira_automatizada, fornecedor_esteira_automat)"
        " VALUES (50, 1, 'A - LINHA ASUAN', 1, 1, 'Asuan');"
        "INSERT INTO korva_pcp.usuario_linha_producao (usuario, id_linha_producao)"
        " VALUES ('operador', 50);"));
    TF_ProducaoAutomatizada &screen = showScreen();
    EXPECT_EQ(screen.windowTitle(), QString::fromUtf8("Produção Automática - Asuan"));

    ASSERT_TRUE(screen.selecionaLinha(0));
    EXPECT_EQ(screen.windowTitle(), QString::fromUtf8("Produção Automática - Asuan"));
    // Shows that the pick did take effect, so the unchanged caption is not that of a refused
    // selection.
    EXPECT_EQ(screen.linhaSelecionada().value(QStringLiteral("DESCRICAO")).toString(),
              QStringLiteral("TODAS"));
}

using ReadingThreadPlug = StationScreenTest;

// As the host opens a station with --line and --start: the screen shown, the line picked and
// started before any event is served. The line's links come up first; the grid reads the day
// after, however long the day is.
TEST_F(ReadingThreadPlug, AStationStartedWithTheScreen_StartsItsLineBeforeTheGridReadsTheDay)
{
    // Made by hand because showScreen() waits for the first load, and this test is about what
    // happens before it. The counter is connected before show() so that no load escapes it.
    m_screen = std::make_unique<TF_ProducaoAutomatizada>();
    CargasDaLista cargas(*m_screen);
    auto calls = std::make_shared<ThreadCalls>();
    // Stays -1 if the factory is never called, so the 0 expected below proves two things: the
    // thread was asked for, and no load had come before it.
    int cargasAoIniciar = -1;
    m_screen->setReadingThreadFactory([&, calls](TF_ProducaoAutomatizada &s) {
        cargasAoIniciar = cargas.total;
        return new StandInReadingThread(s, calls, QStringLiteral("Torfresma"));
    });
    m_screen->show();
    ASSERT_TRUE(m_screen->selecionaLinha(1));
    m_screen->btnInicioClick();

    EXPECT_EQ(cargasAoIniciar, 0);
    ASSERT_TRUE(cargas.espera());
    EXPECT_EQ(cargas.total, 1); // the opening's and the line's loads are one
    EXPECT_EQ(m_screen->startCaption(), QStringLiteral("Parar"));
    for (int row = 0; row < m_screen->gridModel().rowCount(); ++row)
        EXPECT_EQ(
            m_screen->gridModel().rows().value(row, QStringLiteral("ID_LINHA_PRODUCAO")).toInt(),
            1);
}

TEST_F(ReadingThreadPlug, StartRunsANewThread_StopReleasesItsPeripheralsAndEndsIt)
{
    // Changed before the screen is made; the start has to hand the value on to the thread, where
    // it is checked as rendimento 1.
    database().execute(QStringLiteral("UPDATE korva.config_korva SET utiliza_rendimento = 1"));
    TF_ProducaoAutomatizada &screen = showScreen();
    auto calls = std::make_shared<ThreadCalls>();
    screen.setReadingThreadFactory([calls](TF_ProducaoAutomatizada &s) {
        return new StandInReadingThread(s, calls, QStringLiteral("Torfresma"));
    });
    ASSERT_TRUE(screen.selecionaLinha(1));

    screen.btnInicioClick();
    // A QPointer becomes null when the thread object is destroyed, so the test can wait for that
    // without touching a dead object. For the same reason the waits test the pointer before using
    // it.
    QPointer<ReadingThread> thread = screen.threadAtual();
    ASSERT_TRUE(thread);
    EXPECT_TRUE(waitUntil([&] { return thread && thread->isRunning(); }));
    {
        // Locked in a block of its own: the stop below records its calls under the same mutex and
        // would hang if the test still held it.
        std::scoped_lock l(calls->lock);
        EXPECT_EQ(calls->zerou, 1);
        EXPECT_EQ(calls->rendimento.toInt(), 1);
        EXPECT_EQ(calls->idioma, 0);
    }

    screen.btnInicioClick();
    {
        std::scoped_lock l(calls->lock);
        // Read without waiting: both calls have to be made before btnInicioClick() returns, while
        // the end of the thread may come later.
        EXPECT_EQ(calls->desconectou, 1);
        // the line is told before its links close
        EXPECT_EQ(calls->paradas, (QStringList{QStringLiteral("ParaEsteira"),
                                               QStringLiteral("DesconectarThread")}));
    }
    EXPECT_TRUE(waitUntil([&] { return !thread; })); // ended and released itself
    EXPECT_EQ(screen.threadAtual(), nullptr);
    EXPECT_EQ(screen.statusText(), QStringLiteral("Parado"));
    // A log line begins with its time, so only its end is compared. The check for an empty list
    // comes first because last() needs at least one line.
    EXPECT_TRUE(waitUntil([&] {
        return !screen.monitorLines().isEmpty() &&
               screen.monitorLines().last().endsWith(QStringLiteral(": Finalizando Processo"));
    }));
}

TEST_F(ReadingThreadPlug, AThreadEndingOnAFailure_PutsTheStationBackToStopped)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    auto calls = std::make_shared<ThreadCalls>();
    screen.setReadingThreadFactory([calls](TF_ProducaoAutomatizada &s) {
        return new StandInReadingThread(s, calls, QString());
    });
    ASSERT_TRUE(screen.selecionaLinha(3));
    screen.btnInicioClick();
    ASSERT_EQ(screen.startCaption(), QStringLiteral("Parar"));

    // Nobody clicks stop here. run() sees the flag at its next turn, reports the error to the
    // screen and returns, and the screen has to find its way back to "Iniciar" from that alone.
    calls->falhar = true;
    // The checks that follow do not wait, so the screen must be fully reset by the time it gives
    // up its thread.
    EXPECT_TRUE(waitUntil([&] { return screen.threadAtual() == nullptr; }));
    EXPECT_EQ(screen.statusText(), QStringLiteral("Parado"));
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Iniciar"));
    EXPECT_EQ(screen.panelColour(), verde);
    EXPECT_TRUE(screen.lineSelectorEnabled());
    EXPECT_TRUE(screen.isClosable());
}

TEST_F(ReadingThreadPlug, TheRestartInterval_IsTheStationsSetting)
{
    // The setting is back to its former value when showScreen() returns; reading 4321 afterwards
    // shows that the screen took it while it was being made and kept it.
    TF_ProducaoAutomatizada &screen =
        showScreen([](StationConfig &config) { config.restartIntervalMs = 4321; });

    EXPECT_EQ(screen.intervaloReinicio(), 4321);
}

TEST_F(ReadingThreadPlug, TheTimedRestart_RunsANewThread_LogsIt_AndKeepsAFullScreenStationFull)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    showStationFullScreen(&screen); // the kiosk host's --fullscreen
    auto calls = std::make_shared<ThreadCalls>();
    screen.setReadingThreadFactory([calls](TF_ProducaoAutomatizada &s) {
        return new StandInReadingThread(s, calls, QStringLiteral("Torfresma"));
    });
    ASSERT_TRUE(screen.selecionaLinha(1));
    screen.btnInicioClick();
    QPointer<ReadingThread> primeira = screen.threadAtual();
    ASSERT_TRUE(primeira);

    // A new interval also applies to a station already running. The wait needs both halves: the
    // first thread destroyed and another in its place, as there may be none for a moment in
    // between.
    screen.setIntervaloReinicio(50);
    ASSERT_TRUE(waitUntil([&] { return !primeira && screen.threadAtual() != nullptr; }));
    screen.setIntervaloReinicio(60 * 60 * 1000); // one restart is enough here

    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
    QPointer<ReadingThread> segunda = screen.threadAtual();
    EXPECT_TRUE(waitUntil([&] { return segunda && segunda->isRunning(); }));
    // Exactly one such line is expected, which relies on the hour-long interval set above to keep
    // a second restart away.
    EXPECT_TRUE(waitUntil([&] {
        return screen.monitorLines()
                   .filter(QString::fromUtf8(": Reinício periódico do processo"))
                   .size() == 1;
    }));
    EXPECT_TRUE(screen.isFullScreen());
    // The window must still cover the display after the restart, which the full-screen state alone
    // would not show.
    EXPECT_EQ(screen.geometry(), screen.screen()->geometry());
}

TEST_F(ReadingThreadPlug, AnUnattendedStationWhoseRestartCannotStart_TriesAgainAfterThePause)
{
    // Shortens the pause between a failed restart and the next try, so that the test need not sit
    // through the configured one.
    TF_ProducaoAutomatizada &screen =
        showScreen([](StationConfig &config) { config.restartPauseMs = 50; });
    auto calls = std::make_shared<ThreadCalls>();
    int criacoes = 0; // the second start finds the database restarting
    screen.setReadingThreadFactory([calls, &criacoes](TF_ProducaoAutomatizada &s) {
        // Creation 1 is the operator's start, 2 is the timed restart, which throws, and 3 is the
        // new try after the pause. The screen has to catch the exception and log its text.
        if (++criacoes == 2)
            throw std::runtime_error("server closed the connection unexpectedly");
        return new StandInReadingThread(s, calls, QStringLiteral("Torfresma"));
    });
    ASSERT_TRUE(screen.selecionaLinha(1));
    screen.setReiniciaAutomaticamente(true);
    screen.btnInicioClick();
    QPointer<ReadingThread> primeira = screen.threadAtual();
    ASSERT_TRUE(primeira);

    screen.setIntervaloReinicio(50);
    // At least 3, not exactly 3, as the 50 ms interval may bring a further restart before the test
    // looks. The count rises before the thread exists, so the thread is asked for as well.
    ASSERT_TRUE(waitUntil([&] { return criacoes >= 3 && screen.threadAtual() != nullptr; }));
    screen.setIntervaloReinicio(60 * 60 * 1000);

    // The first thread is gone for good: the failed restart did not bring it back or keep it
    // alive.
    EXPECT_FALSE(primeira);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
    QPointer<ReadingThread> atual = screen.threadAtual();
    EXPECT_TRUE(waitUntil([&] { return atual && atual->isRunning(); }));
    EXPECT_TRUE(waitUntil([&] {
        return !screen.monitorLines()
                    .filter(QStringLiteral(": Falha ao reiniciar o processo: server closed the "
                                           "connection unexpectedly"))
                    .isEmpty();
    }));
    screen.setReiniciaAutomaticamente(false); // the label messages are the process's
}

} // namespace
