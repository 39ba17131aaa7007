/*
 * Gives the station tests their demo database, a fresh screen for each test, and helpers to press
 * keys and query the plant. The station's name goes into the current configuration before the
 * database is attached, and showScreen returns once the screen has loaded its rows. SessaoViaRele
 * puts a relayed connection under "Data_Base" for one test and the original back when it is
 * destroyed.
 */
#include "StationScreen.h"

#include "PgProxy.h"
#include "StationConfig.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <libpq-fe.h>
#include <stdexcept>
#include <vector>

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
    // The order matters: the screen works on the relayed session, and the session's connection
    // runs through the relay, so each goes before what it depends on.
    m_screen.reset();
    m_sessaoViaRele.reset();
    m_rele.reset();
}

PgProxy &StationScreenTest::usaRele()
{
    m_rele = std::make_unique<PgProxy>();
    m_sessaoViaRele =
        std::make_unique<SessaoViaRele>(*m_rele, database(), stationConnection());
    return *m_rele;
}

TF_ProducaoAutomatizada &
StationScreenTest::showScreen(const std::function<void(StationConfig &)> &ajusta)
{
    const StationConfig antes = StationConfig::current();
    StationConfig config = antes;
    ajusta(config);
    StationConfig::setCurrent(config);
    TF_ProducaoAutomatizada &screen = showScreen();
    StationConfig::setCurrent(antes);
    return screen;
}

TF_ProducaoAutomatizada &StationScreenTest::showScreen()
{
    m_screen = std::make_unique<TF_ProducaoAutomatizada>();
    // screen tests run the station without a reading thread unless they plug one in
    m_screen->setReadingThreadFactory({});
    bool loaded = false;
    QObject context;
    // Connected before show() so that the first load cannot be missed; context dies before loaded
    // does, which disconnects the lambda in time.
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

long long StationScreenTest::conta(const char *sql, const QList<QByteArray> &parametros)
{
    PGconn *conn = database().connect(true);
    // These pointers borrow the bytes of parametros, which the caller keeps alive until the query
    // returns.
    std::vector<const char *> valores;
    for (const QByteArray &p : parametros)
        valores.push_back(p.constData());
    PGresult *r =
        PQexecParams(conn, sql, int(valores.size()), nullptr, valores.data(), nullptr, nullptr, 0);
    long long n = -1;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
        n = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
    else
        ADD_FAILURE() << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(conn);
    return n;
}

SessaoViaRele::SessaoViaRele(PgProxy &rele, const TestDatabase &banco, PGconn *original)
    : m_original(original),
      m_conn(PQconnectdb(
          rele.conninfo(banco.name(), QStringLiteral("operador")).toUtf8().constData()))
{
    // A constructor that throws gets no destructor call, so the connection is closed here, after
    // its message is copied out of it.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const std::string erro = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        throw std::runtime_error(erro);
    }
    banco.enableStation(m_conn);
    Database &base = Database::named(QStringLiteral("Data_Base"));
    base.detach();
    base.attach(m_conn);
}

SessaoViaRele::~SessaoViaRele()
{
    Database &base = Database::named(QStringLiteral("Data_Base"));
    // Data_Base lets go of the relayed connection before that is closed.
    base.detach();
    base.attach(m_original);
    PQfinish(m_conn);
}
