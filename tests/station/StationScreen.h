#pragma once

#include "WaitUntil.h"

#include "DataBaseFixture.h"
#include "PgProxy.h"
#include "StationConfig.h"
#include "TF_ProducaoAutomatizada.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The station's "Data_Base" on a session of its own through a relay that can make the
// database go away, for one test; the suite's session again afterwards.
class SessaoViaRele
{
public:
    SessaoViaRele(PgProxy &rele, const TestDatabase &banco, PGconn *original);
    ~SessaoViaRele();
    SessaoViaRele(const SessaoViaRele &) = delete;
    SessaoViaRele &operator=(const SessaoViaRele &) = delete;

private:
    PGconn *m_original;
    PGconn *m_conn;
};

// The station screen on the demo plant: one demo database for the whole binary, reached
// as "Data_Base"; the station is "ESTACAO01" (its peripherals are in the demo).
class StationScreenTest : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void TearDown() override;

    static TestDatabase &database() { return s_database->testDatabase(); }
    static PGconn *stationConnection() { return s_database->connection(); }

    // A new screen, shown, with its rows loaded; it starts no reading thread until the
    // test sets a factory.
    TF_ProducaoAutomatizada &showScreen();
    // The same, made while the station's configuration is changed by `ajusta` (the screen
    // reads its intervals and pauses when it is made); the configuration is restored after.
    TF_ProducaoAutomatizada &showScreen(const std::function<void(StationConfig &)> &ajusta);

    template <typename T> T *child(const char *name)
    {
        return m_screen->findChild<T *>(QLatin1String(name));
    }

    void pressKey(QWidget *target, int key);

    // The one number a query of the plant gives (-1, and a failure, when it gives none);
    // on a connection of its own, so it sees what the station has committed.
    static long long conta(const char *sql, const QList<QByteArray> &parametros = {});
    static long long conta(const char *sql, const QByteArray &parametro)
    {
        return conta(sql, QList<QByteArray>{parametro});
    }
    static long long linhasProducao()
    {
        return conta("SELECT count(*) FROM korva_pcp.producao_automatica");
    }

    // The station's database through a relay that can make it go away (PgProxy), until the
    // test's screen is gone.
    PgProxy &usaRele();

    std::unique_ptr<TF_ProducaoAutomatizada> m_screen;
    std::unique_ptr<PgProxy> m_rele;
    std::unique_ptr<SessaoViaRele> m_sessaoViaRele;

private:
    static AttachedDataBase *s_database;
};

// The grid's loads of a screen, counted from the making of this on.
class CargasDaLista : public QObject
{
public:
    explicit CargasDaLista(TF_ProducaoAutomatizada &screen)
    {
        connect(&screen, &TF_ProducaoAutomatizada::rowsLoaded, this, [this] { ++total; });
    }
    bool espera() // until the next load
    {
        const int antes = total;
        return waitUntil([&] { return total > antes; });
    }
    int total = 0;
};

constexpr const char *demoStation = "ESTACAO01";
