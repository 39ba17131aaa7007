#include "StationScreen.h"

#include <QCheckBox>
#include <QDateTime>
#include <QRegularExpression>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Monitoragem = StationScreenTest;

const QRegularExpression
    linhaDoMonitor(QStringLiteral(R"(^(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}): (.*)$)"));

// Four threads log under one lock that numbers the lines: the number is the order in
// which they were issued, and the monitor must show them in that order.
TEST_F(Monitoragem, LinesFromOtherThreadsAreAppendedInTheOrderIssued)
{
    TF_ProducaoAutomatizada &screen = showScreen();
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

    ASSERT_TRUE(waitUntil([&] { return screen.monitorLines().size() == threads * porThread; }));
    const QStringList linhas = screen.monitorLines();
    for (int i = 0; i < linhas.size(); ++i) {
        const QRegularExpressionMatch m = linhaDoMonitor.match(linhas[i]);
        ASSERT_TRUE(m.hasMatch()) << linhas[i].toStdString();
        EXPECT_TRUE(QDateTime::fromString(m.captured(1), QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz"))
                        .isValid());
        EXPECT_EQ(m.captured(2), QStringLiteral("linha %1").arg(i));
    }
}

TEST_F(Monitoragem, TheLineCarriesTheTimeItWasIssued)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    const QDateTime antes = QDateTime::currentDateTime();
    screen.Monitoragem(
        QString::fromUtf8("Valida se existe a pré etiqueta e adiquire a linha de produção"));
    const QDateTime depois = QDateTime::currentDateTime();
    ASSERT_TRUE(waitUntil([&] { return screen.monitorLines().size() == 1; }));

    const QRegularExpressionMatch m = linhaDoMonitor.match(screen.monitorLines().first());
    ASSERT_TRUE(m.hasMatch());
    const QDateTime quando =
        QDateTime::fromString(m.captured(1), QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz"));
    EXPECT_GE(quando, antes);
    EXPECT_LE(quando, depois);
    EXPECT_EQ(m.captured(2),
              QString::fromUtf8("Valida se existe a pré etiqueta e adiquire a linha de produção"));
}

TEST_F(Monitoragem, NothingIsLoggedWhileMonitorarIsUnchecked_AndClearingEmptiesTheLog)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    screen.Monitoragem(QStringLiteral("antes"));
    ASSERT_TRUE(waitUntil([&] { return screen.monitorLines().size() == 1; }));

    child<QCheckBox>("cbMonitorar")->setChecked(false);
    screen.Monitoragem(QStringLiteral("escondida"));
    bool servida = false; // queued after the line, so served after it
    QMetaObject::invokeMethod(
        &screen, [&servida] { servida = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return servida; }));
    EXPECT_EQ(screen.monitorLines().size(), 1);

    child<QCheckBox>("cbMonitorar")->setChecked(true);
    screen.LimpaMonitoragem();
    screen.Monitoragem(QStringLiteral("depois"));
    ASSERT_TRUE(waitUntil([&] {
        return !screen.monitorLines().isEmpty() &&
               screen.monitorLines().last().endsWith(QStringLiteral(": depois"));
    }));
    EXPECT_EQ(screen.monitorLines().size(), 1);
}

} // namespace
