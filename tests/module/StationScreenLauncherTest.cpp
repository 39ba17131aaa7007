/*
 * Checks how showStationScreen opens, refuses and disposes of a dialog, with both clocks passed in
 * as functions so that no database is needed. In the modal tests a ModalWatch must exist before
 * the call: its timer fires inside the nested event loop, records the window and rejects it, which
 * lets the call return. The dialog may be gone by then, so the tests judge it through a QPointer
 * and a counter kept outside it.
 */
#include "ModalWatch.h"

#include "DatabaseError.h"
#include "StationScreenLauncher.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Stands in for the station screen: the launcher treats every screen alike.
// Counts its showings in a counter that outlives it.
class ProbeScreen : public QDialog
{
public:
    explicit ProbeScreen(int *shows = nullptr) : m_shows(shows) {}

protected:
    void showEvent(QShowEvent *event) override
    {
        if (m_shows)
            ++*m_shows;
        QDialog::showEvent(event);
    }

private:
    int *m_shows;
};

// A fixed instant keeps the difference between the clocks exact, however long a test takes.
const QDateTime ServerTime(QDate(2026, 12, 15), QTime(10, 0, 0));

// The server's clock comes first, the local one second. An offset of 10800 makes the local clock
// read 13:00:00 against 10:00:00 on the server.
ScreenClocks clocksWithLocalOffset(qint64 localMinusServerSecs)
{
    return {[] { return ServerTime; },
            [localMinusServerSecs] { return ServerTime.addSecs(localMinusServerSecs); }};
}

TEST(ShowStationScreen, Modal_OpensTheScreenWhenTheClocksAgree_AndDeletesItAfterwards)
{
    // Exactly three hours, 10800 seconds either way, still counts as agreement.
    for (const qint64 offset : {qint64(0), qint64(3 * 3600), qint64(-3 * 3600)}) {
        auto *screen = new ProbeScreen;
        QPointer<ProbeScreen> alive(screen);
        ModalWatch watch;

        showStationScreen(screen, true, clocksWithLocalOffset(offset));

        ASSERT_EQ(watch.seen().size(), 1) << offset;
        EXPECT_EQ(watch.seen().first().window, static_cast<QWidget *>(screen)) << offset;
        EXPECT_TRUE(alive.isNull()) << offset;
    }
}

TEST(ShowStationScreen, Modal_WarnsInsteadOfOpeningWhenTheClocksDifferByMore)
{
    // One second past the limit on each side, then two whole days: there the time of day is equal,
    // so comparing times without dates would miss it.
    for (const qint64 offset : {qint64(3 * 3600 + 1), qint64(-3 * 3600 - 1), qint64(-2 * 86400)}) {
        int shows = 0;
        auto *screen = new ProbeScreen(&shows);
        QPointer<ProbeScreen> alive(screen);
        ModalWatch watch;

        showStationScreen(screen, true, clocksWithLocalOffset(offset));

        ASSERT_EQ(watch.seen().size(), 1) << offset;
        EXPECT_EQ(watch.seen().first().className, QStringLiteral("QMessageBox"));
        EXPECT_EQ(watch.seen().first().icon, QMessageBox::Warning);
        EXPECT_EQ(watch.seen().first().text,
                  QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
        // The single window seen was the message box; the counter confirms that the screen was not
        // even shown briefly.
        EXPECT_EQ(shows, 0) << offset;
        EXPECT_TRUE(alive.isNull()) << offset;
    }
}

TEST(ShowStationScreen, Modal_ReadsTheServerClockBeforeTheLocalOne)
{
    QStringList order;
    auto *screen = new ProbeScreen;
    ModalWatch watch;

    showStationScreen(screen, true,
                      {[&] {
                           order << QStringLiteral("server");
                           return ServerTime;
                       },
                       [&] {
                           order << QStringLiteral("local");
                           return ServerTime;
                       }});

    // Comparing the whole list also proves that each clock is read just once.
    EXPECT_EQ(order, (QStringList{QStringLiteral("server"), QStringLiteral("local")}));
}

TEST(ShowStationScreen, Modal_WhenTheServerClockCannotBeRead_FailsAndDeletesTheUnshownScreen)
{
    int shows = 0;
    auto *screen = new ProbeScreen(&shows);
    QPointer<ProbeScreen> alive(screen);
    ModalWatch watch;
    const ScreenClocks clocks{
        []() -> QDateTime { throw DatabaseError(QStringLiteral("sem conexão")); },
        [] { return ServerTime; }};

    // The exception has to leave the launcher unchanged, yet the screen it was given must still be
    // deleted on the way out.
    EXPECT_THROW(showStationScreen(screen, true, clocks), DatabaseError);
    EXPECT_TRUE(watch.seen().isEmpty());
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(alive.isNull());
}

TEST(ShowStationScreen, NonModal_ShowsAtOnceWithoutAskingAnyClock_AndDeletesItselfOnClose)
{
    bool clockAsked = false;
    auto *screen = new ProbeScreen;
    QPointer<ProbeScreen> alive(screen);

    showStationScreen(screen, false,
                      {[&] {
                           clockAsked = true;
                           return ServerTime;
                       },
                       [&] {
                           clockAsked = true;
                           // Thirty days apart would bring up the warning if the clocks were
                           // compared here.
                           return ServerTime.addDays(-30);
                       }});

    EXPECT_FALSE(clockAsked);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(screen->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    screen->close();
    // A deferred deletion waits for an event loop, and none is running in the test, so it is
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// Kept outside the test because a Qt message handler is a plain function and can capture nothing.
QStringList messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    messages.append(text);
}

TEST(ShowStationScreen, AScreenWithSizeLimits_OpensWithoutAWordFromThePlatform)
{
    auto *screen = new ProbeScreen;
    auto *layout = new QVBoxLayout(screen);
    auto *fixed = new QLabel(QStringLiteral("LINHA 01"));
    fixed->setFixedSize(299, 32); // the layout gives the window a minimum size
    layout->addWidget(fixed);
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);

    // The non-modal path asks no clock, so an empty pair will do.
    showStationScreen(screen, false, {});
    // Window events are handled while the capture is still installed, so that complaints made only
    // at that stage are caught too.
    QCoreApplication::processEvents();

    qInstallMessageHandler(previous);
    EXPECT_TRUE(screen->isVisible());
    // The layout's limit must still hold: silence gained by dropping the minimum size would not
    // count.
    EXPECT_EQ(screen->minimumSize(), screen->layout()->minimumSize());
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(QLatin1Char('\n')));
    screen->close();
}

} // namespace
