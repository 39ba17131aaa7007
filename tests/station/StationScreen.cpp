#include "StationScreen.h"

#include "StationConfig.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>

AttachedDataBase *StationScreenTest::s_database = nullptr;

void StationScreenTest::SetUpTestSuite()
{
    qunsetenv("ClientName");
    StationConfig config = StationConfig::current();
    config.computerName = QLatin1String(demoStation);
    StationConfig::setCurrent(config);
    s_database = new AttachedDataBase(TestDatabase::Content::Demo);
}

void StationScreenTest::TearDownTestSuite()
{
    delete s_database;
    s_database = nullptr;
}

void StationScreenTest::TearDown()
{
    if (m_screen && !m_screen->isClosable())
        m_screen->ControlaProcesso(false);
    m_screen.reset();
}

TF_ProducaoAutomatizada &StationScreenTest::showScreen()
{
    m_screen = std::make_unique<TF_ProducaoAutomatizada>();
    // screen tests run the station without a reading thread unless they plug one in
    m_screen->setReadingThreadFactory({});
    bool loaded = false;
    QObject context;
    QObject::connect(m_screen.get(), &TF_ProducaoAutomatizada::rowsLoaded, &context,
                     [&loaded] { loaded = true; });
    m_screen->show();
    EXPECT_TRUE(waitUntil([&] { return loaded; }));
    return *m_screen;
}

void StationScreenTest::pressKey(QWidget *target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

