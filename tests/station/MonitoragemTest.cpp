#include "StationScreen.h"

#include <QCheckBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QRegularExpression
    linhaDoMonitor(QStringLiteral(R"(^(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}): (.*)$)"));

// Counts the queued calls served to an object.
class ChamadasEnfileiradas : public QObject
{
public:
    explicit ChamadasEnfileiradas(QObject *alvo) : m_alvo(alvo) { alvo->installEventFilter(this); }
    int total = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_alvo && event->type() == QEvent::MetaCall)
            ++total;
        return false;
    }

private:
    QObject *m_alvo;
};

class Monitoragem : public StationScreenTest
{
protected:
    // The memo, hidden on the screen, as someone would show it: with the panel it is in.
    void mostraMemo()
    {
        child<QWidget>("pnlLog")->show();
        child<QWidget>("mmMonitorar")->show();
    }
    void escondeMemo() { child<QWidget>("pnlLog")->hide(); }
    // What the memo itself holds (monitorLines() adds the lines waiting for it).
    QStringList linhasDoMemo()
    {
        const QString texto = child<QPlainTextEdit>("mmMonitorar")->toPlainText();
        return texto.isEmpty() ? QStringList() : texto.split(QLatin1Char('\n'));
    }
    // Serves every call queued to the screen before this one.
    void serveFila(TF_ProducaoAutomatizada &screen)
    {
        bool servida = false;
        QMetaObject::invokeMethod(
            &screen, [&servida] { servida = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return servida; }));
    }
    // "linha <primeira>" … "linha <primeira + quantas - 1>", in order, from another thread.
    static void emiteDeOutraThread(TF_ProducaoAutomatizada &screen, int primeira, int quantas)
    {
        std::thread([&] {
            for (int i = primeira; i < primeira + quantas; ++i)
                screen.Monitoragem(QStringLiteral("linha %1").arg(i));
        }).join();
    }
    static QStringList mensagens(const QStringList &linhas)
    {
        QStringList textos;
        for (const QString &linha : linhas)
            textos << linhaDoMonitor.match(linha).captured(2);
        return textos;
    }
    static QStringList numeradas(int primeira, int quantas)
    {
        QStringList textos;
        for (int i = primeira; i < primeira + quantas; ++i)
            textos << QStringLiteral("linha %1").arg(i);
        return textos;
    }
};

// Four threads log under one lock that numbers the lines: the number is the order in
// which they were issued, and the log must hold them in that order, whether the memo takes
// them as they come or they wait for someone to look at it.
TEST_F(Monitoragem, LinesFromOtherThreadsAreAppendedInTheOrderIssued)
{
    for (const bool memoNaTela : {true, false}) {
        SCOPED_TRACE(memoNaTela ? "memo on screen" : "memo hidden");
        TF_ProducaoAutomatizada &screen = showScreen();
        if (memoNaTela)
            mostraMemo();
        const auto lidas = [&] { return memoNaTela ? linhasDoMemo() : screen.monitorLines(); };
        constexpr int porThread = 50;
        constexpr int threads = 4;
        std::mutex ordem;
        int proxima = 0;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                for (int i = 0; i < porThread; ++i) {
                    std::scoped_lock lock(ordem);
                    screen.Monitoragem(QStringLiteral("linha %1").arg(proxima++));
                }
            });
        }
        for (std::thread &t : pool)
            t.join();

        ASSERT_TRUE(waitUntil([&] { return lidas().size() == threads * porThread; }));
        const QStringList linhas = lidas();
        for (int i = 0; i < linhas.size(); ++i) {
            const QRegularExpressionMatch m = linhaDoMonitor.match(linhas[i]);
            ASSERT_TRUE(m.hasMatch()) << linhas[i].toStdString();
            EXPECT_TRUE(
                QDateTime::fromString(m.captured(1), QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz"))
                    .isValid());
            EXPECT_EQ(m.captured(2), QStringLiteral("linha %1").arg(i));
        }
    }
}

// Issued while the memo is hidden, shown later: the time is still that of the issue.
TEST_F(Monitoragem, TheLineCarriesTheTimeItWasIssued)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    const QDateTime antes = QDateTime::currentDateTime();
    screen.Monitoragem(
        QString::fromUtf8("Valida se existe a pré etiqueta e adiquire a linha de produção"));
    const QDateTime depois = QDateTime::currentDateTime();
    mostraMemo();
    ASSERT_TRUE(waitUntil([&] { return linhasDoMemo().size() == 1; }));

    const QRegularExpressionMatch m = linhaDoMonitor.match(linhasDoMemo().first());
    ASSERT_TRUE(m.hasMatch());
    const QDateTime quando =
        QDateTime::fromString(m.captured(1), QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz"));
    EXPECT_GE(quando, antes);
    EXPECT_LE(quando, depois);
    EXPECT_EQ(m.captured(2),
              QString::fromUtf8("Valida se existe a pré etiqueta e adiquire a linha de produção"));
}

// While nobody looks at the memo, a line costs the screen nothing: no call is queued to it
// and the memo takes nothing. The newest lines wait, in order, and the memo takes them as
// soon as someone looks, and the next ones as they come.
TEST_F(Monitoragem, LinesWaitUntilSomeoneLooksAtTheMemo_TheNewestOfThemInOrder)
{
    const int guardadas = TF_ProducaoAutomatizada::monitorBufferLines;
    constexpr int perdidas = 100;
    TF_ProducaoAutomatizada &screen = showScreen();
    child<QCheckBox>("cbMonitorar")->setChecked(true);

    ChamadasEnfileiradas chamadas(&screen);
    emiteDeOutraThread(screen, 0, guardadas + perdidas);
    serveFila(screen);
    EXPECT_EQ(chamadas.total, 1); // serveFila's own
    EXPECT_TRUE(linhasDoMemo().isEmpty());
    EXPECT_EQ(mensagens(screen.monitorLines()), numeradas(perdidas, guardadas));

    mostraMemo();
    ASSERT_TRUE(waitUntil([&] { return !linhasDoMemo().isEmpty(); }));
    EXPECT_EQ(mensagens(linhasDoMemo()), numeradas(perdidas, guardadas));

    emiteDeOutraThread(screen, guardadas + perdidas, 1);
    ASSERT_TRUE(waitUntil([&] { return linhasDoMemo().size() == guardadas + 1; }));
    EXPECT_EQ(mensagens(linhasDoMemo()), numeradas(perdidas, guardadas + 1));
    EXPECT_EQ(screen.monitorLines(), linhasDoMemo());
}

// A minimised window's memo is seen by nobody: it takes no line, and no call is queued to
// the screen for one, until the window is back; then it takes those that waited, in order.
TEST_F(Monitoragem, AMinimisedWindowsMemoTakesNothing_UntilTheWindowIsBack)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    mostraMemo();
    screen.showMinimized();

    ChamadasEnfileiradas chamadas(&screen);
    emiteDeOutraThread(screen, 0, 10);
    serveFila(screen);
    EXPECT_EQ(chamadas.total, 1); // serveFila's own
    EXPECT_TRUE(linhasDoMemo().isEmpty());
    EXPECT_EQ(mensagens(screen.monitorLines()), numeradas(0, 10));

    screen.showNormal();
    ASSERT_TRUE(waitUntil([&] { return linhasDoMemo().size() == 10; }));
    EXPECT_EQ(mensagens(linhasDoMemo()), numeradas(0, 10));
    emiteDeOutraThread(screen, 10, 1);
    ASSERT_TRUE(waitUntil([&] { return linhasDoMemo().size() == 11; }));
}

// With "Monitorar" off nothing is logged, shown or not: the memo goes on with the lines
// issued once it is on again.
TEST_F(Monitoragem, NothingIsLoggedWhileMonitorarIsOff_ShownOrNot)
{
    for (const bool memoNaTela : {true, false}) {
        SCOPED_TRACE(memoNaTela ? "memo shown" : "memo hidden");
        TF_ProducaoAutomatizada &screen = showScreen();
        child<QCheckBox>("cbMonitorar")->setChecked(false);
        if (memoNaTela)
            mostraMemo();

        ChamadasEnfileiradas chamadas(&screen);
        emiteDeOutraThread(screen, 0, 10);
        serveFila(screen);
        EXPECT_EQ(chamadas.total, 1); // serveFila's own
        EXPECT_TRUE(screen.monitorLines().isEmpty());

        child<QCheckBox>("cbMonitorar")->setChecked(true);
        if (!memoNaTela)
            mostraMemo();
        emiteDeOutraThread(screen, 10, 1);
        ASSERT_TRUE(waitUntil([&] { return !linhasDoMemo().isEmpty(); }));
        EXPECT_EQ(mensagens(linhasDoMemo()), numeradas(10, 1));
    }
}

// A clear takes its place among the lines: those before it go, from the memo too, those
// after it stay, whether the memo looks on or the clear waits for it with the lines.
TEST_F(Monitoragem, ClearingEmptiesTheLog_InOrderWithTheLinesAroundIt)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    mostraMemo();
    screen.Monitoragem(QStringLiteral("antes"));
    ASSERT_TRUE(waitUntil([&] { return linhasDoMemo().size() == 1; }));
    screen.LimpaMonitoragem();
    ASSERT_TRUE(waitUntil([&] { return linhasDoMemo().isEmpty(); }));
    EXPECT_TRUE(screen.monitorLines().isEmpty());

    screen.Monitoragem(QStringLiteral("mostrada"));
    ASSERT_TRUE(waitUntil([&] { return linhasDoMemo().size() == 1; }));
    escondeMemo();
    screen.Monitoragem(QStringLiteral("escondida"));
    screen.LimpaMonitoragem();
    screen.Monitoragem(QStringLiteral("depois"));
    serveFila(screen);
    EXPECT_EQ(mensagens(linhasDoMemo()), QStringList{QStringLiteral("mostrada")});
    EXPECT_EQ(mensagens(screen.monitorLines()), QStringList{QStringLiteral("depois")});

    mostraMemo();
    ASSERT_TRUE(waitUntil(
        [&] { return mensagens(linhasDoMemo()) == QStringList{QStringLiteral("depois")}; }));
}

} // namespace
