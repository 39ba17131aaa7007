/*
 * Tests what happens when an exception escapes from Qt event handling: the installed handler
 * receives the object and the message, and without a handler a warning is logged and the event
 * loop goes on. Exceptions are raised from sent events, posted events and zero-delay timers. The
 * handlers and the message hook record into the globals calls and warnings, which the fixture
 * empties before each test and the tests then inspect.
 */
#include "ExceptionHook.h"

#include <QEvent>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An id reserved at run time cannot collide with Qt's own events or another registered type, so
// ThrowingObject throws only for the events these tests create.
const QEvent::Type throwingEventType = QEvent::Type(QEvent::registerEventType());

// Throws the text it carries when it receives the test's custom event.
class ThrowingObject : public QObject
{
public:
    explicit ThrowingObject(std::string message) : m_message(std::move(message)) {}
    bool event(QEvent *e) override
    {
        if (e->type() == throwingEventType)
            throw std::runtime_error(m_message);
        return QObject::event(e);
    }

private:
    std::string m_message;
};

struct Call
{
    QObject *receiver;
    std::string message;
};
// Global because the handlers are installed as plain function pointers, which cannot carry
// captured state. The message is kept as a string copy, since the exception does not outlive its
// handling.
std::vector<Call> calls;

void recordingHandler(QObject *receiver, const std::exception &error)
{
    calls.push_back({receiver, error.what()});
}

// Records the call before throwing, so a second entry would reveal that the handler had been
// called for its own exception.
void failingHandler(QObject *receiver, const std::exception &error)
{
    calls.push_back({receiver, error.what()});
    throw std::runtime_error("the handler failed too");
}

std::vector<QString> warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Other message types are swallowed, which keeps the exact warning counts below independent of
    // debug output.
    if (type == QtWarningMsg)
        warnings.push_back(text);
}

class ExceptionHook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        calls.clear();
        warnings.clear();
        m_previous = qInstallMessageHandler(captureWarnings);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        // The handler outlives a single test unless it is cleared, and the read-back test expects
        // to start from null.
        installExceptionHandler(nullptr);
    }

private:
    QtMessageHandler m_previous = nullptr;
};

TEST_F(ExceptionHook, InstalledHandlerIsReadBackFromTheApplication)
{
    EXPECT_EQ(installedExceptionHandler(), nullptr);
    installExceptionHandler(recordingHandler);
    EXPECT_EQ(installedExceptionHandler(), &recordingHandler);
    installExceptionHandler(nullptr);
    EXPECT_EQ(installedExceptionHandler(), nullptr);
}

TEST_F(ExceptionHook, ExceptionFromASentEventReachesTheHandlerWithItsMessage)
{
    installExceptionHandler(recordingHandler);
    ThrowingObject target("ORA-00001: restrição exclusiva violada");
    // sendEvent delivers synchronously and does not take ownership, so the event can live on the
    // stack and the handler has already run when the call returns.
    QEvent event(throwingEventType);

    QCoreApplication::sendEvent(&target, &event);

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].receiver, &target);
    EXPECT_EQ(calls[0].message, "ORA-00001: restrição exclusiva violada");
}

TEST_F(ExceptionHook, ExceptionFromAPostedEventReachesTheHandlerFromTheEventLoop)
{
    installExceptionHandler(recordingHandler);
    ThrowingObject target("posted");
    // The event queue takes ownership of a posted event and deletes it, so it must come from the
    // heap. Delivery waits for the event loop, hence the wait below.
    QCoreApplication::postEvent(&target, new QEvent(throwingEventType));

    ASSERT_TRUE(QTest::qWaitFor([] { return !calls.empty(); }, 5000));
    EXPECT_EQ(calls[0].receiver, &target);
    EXPECT_EQ(calls[0].message, "posted");
}

TEST_F(ExceptionHook, ExceptionFromATimerSlotReachesTheHandler)
{
    installExceptionHandler(recordingHandler);
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("from a timer"); });

    ASSERT_TRUE(QTest::qWaitFor([] { return !calls.empty(); }, 5000));
    EXPECT_EQ(calls[0].message, "from a timer");
}

TEST_F(ExceptionHook, SomethingThatIsNotAnExceptionReachesTheHandlerAsAnUnknownOne)
{
    installExceptionHandler(recordingHandler);
    // An int has no what(), so the handler is given a std::exception with a fixed text instead.
    QTimer::singleShot(0, qApp, [] { throw 42; });

    ASSERT_TRUE(QTest::qWaitFor([] { return !calls.empty(); }, 5000));
    EXPECT_EQ(calls[0].message, "Exceção desconhecida.");
}

TEST_F(ExceptionHook, WithoutAHandlerTheExceptionIsLoggedAndTheApplicationKeepsRunning)
{
    bool laterTimerRan = false;
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("nobody listens"); });
    // A second timer that still fires shows that the first one's exception did not end event
    // processing.
    QTimer::singleShot(0, qApp, [&] { laterTimerRan = true; });

    ASSERT_TRUE(QTest::qWaitFor([&] { return laterTimerRan; }, 5000));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("nobody listens")))
        << warnings[0].toStdString();
}

TEST_F(ExceptionHook, AFailingHandlerIsNotCalledAgainForItsOwnFailure)
{
    installExceptionHandler(failingHandler);
    bool laterTimerRan = false;
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("first failure"); });
    QTimer::singleShot(0, qApp, [&] { laterTimerRan = true; });

    ASSERT_TRUE(QTest::qWaitFor([&] { return laterTimerRan; }, 5000));
    // Exactly one call means the handler's own exception was not sent back to it. The single
    // warning has to carry both texts, so that the original failure is not lost behind the second
    // one.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "first failure");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("the handler failed too")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("first failure")));
}

} // namespace
