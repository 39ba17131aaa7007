// The station on the replicated plant database (./run db cluster): it connects with the
// multi-host connection string, records, and after a switchover or a failover its connection
// comes back on whichever member is the primary now, with its session set up again, and the
// rows it committed before are there (synchronous replication).
//
// The cluster is the one `./run db cluster start --tests` started (ctest does so for this
// suite); each test moves its primary with `./run db cluster switchover|failover`.
#include "DatabaseError.h"
#include "HostSession.h"
#include "Query.h"
#include "StationConfig.h"
#include "TDataModule_Library.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace {

constexpr auto Q_GravaCaixa = R"(INSERT INTO korva_pcp.lote_entrada
    (id_lote_entrada, numero_caixa, id_linha_producao, sequencial_produto, peso, data_etiqueta,
     usuario_criacao)
VALUES (:id, :numero_caixa, 1, 1, 20.5, localtimestamp, session_user))";
constexpr auto Q_Sessao = R"(SELECT current_setting('port')::int AS porta,
       korva.sessao_habilitada()::int AS habilitada,
       pkg_korva.get_empresa() AS empresa)";

constexpr int Empresa = 2;
constexpr char RolePassword[] = "SENHA0DO0PAPEL0NO0REPLICADO";

// ./run db cluster ARGS; its standard output. Throws when it fails.
QString cluster(const QStringList &args)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::SeparateChannels);
    run.start(QStringLiteral(KORVA_RUN_SCRIPT), QStringList{"db", "cluster"} + args);
    if (!run.waitForFinished(300000) || run.exitStatus() != QProcess::NormalExit ||
        run.exitCode() != 0)
        throw std::runtime_error("./run db cluster " + args.join(' ').toStdString() +
                                 " failed: " + run.readAllStandardError().toStdString());
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

// A connection of the cluster's owner to whichever member takes writes.
class AdminSession
{
public:
    explicit AdminSession(const QString &conninfo)
        : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(m_conn);
            PQfinish(m_conn);
            throw std::runtime_error("cannot reach the cluster's primary: " + message);
        }
    }
    ~AdminSession() { PQfinish(m_conn); }
    AdminSession(const AdminSession &) = delete;
    AdminSession &operator=(const AdminSession &) = delete;

    // First column of the first row (empty for none); throws on an error.
    QString scalar(const QString &sql) const
    {
        PGresult *r = PQexec(m_conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(r);
        const std::string message = PQresultErrorMessage(r);
        const QString value = status == PGRES_TUPLES_OK && PQntuples(r) > 0
                                  ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                                  : QString();
        PQclear(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw std::runtime_error("cluster: " + message);
        return value;
    }

private:
    PGconn *m_conn;
};

enum class Connection { OwnConnection, HostHandle };
enum class Move { Switchover, Failover };

struct Case
{
    const char *name;
    Connection connection;
    Move move;
    int caixa; // id of the box row it records first
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

const Case casos[] = {
    {"OwnConnection_Switchover", Connection::OwnConnection, Move::Switchover, 970010},
    {"OwnConnection_Failover", Connection::OwnConnection, Move::Failover, 970020},
    {"HostHandle_Switchover", Connection::HostHandle, Move::Switchover, 970030},
    {"HostHandle_Failover", Connection::HostHandle, Move::Failover, 970040},
};

// A database of its own on the cluster, cloned from the demo plant's template, with the
// test's role password; the station's configuration points at it through every member.
class ReplicatedDatabase : public ::testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite()
    {
        s_name =
            QStringLiteral("korva_test_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        s_conninfo = cluster({"conninfo"}) + QStringLiteral(" dbname=") + s_name;
        const QString admin = cluster({"conninfo", "--admin"});
        s_adminConninfo = admin + QStringLiteral(" dbname=") + s_name;
        {
            // Replayed on the standby before it returns: libpq tries no further host after
            // one that refuses the login, as a standby without the database would.
            const AdminSession maintenance(admin + QStringLiteral(" dbname=postgres"));
            maintenance.scalar(QStringLiteral("SET synchronous_commit = remote_apply"));
            maintenance.scalar(
                QStringLiteral("CREATE DATABASE %1 TEMPLATE korva_demo_template").arg(s_name));
        }
        AdminSession(s_adminConninfo)
            .scalar(QStringLiteral("SELECT korva.define_senha_papel('%1')")
                        .arg(QLatin1String(RolePassword)));
    }
    static void TearDownTestSuite()
    {
        try {
            AdminSession(cluster({"conninfo", "--admin"}) + QStringLiteral(" dbname=postgres"))
                .scalar(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(s_name));
        } catch (const std::exception &) {
            // the cluster's stop leaves nothing of it running; its folder keeps the database
        }
    }

    void SetUp() override
    {
        StationConfig config;
        config.conninfo = s_conninfo;
        config.rolePassword = QLatin1String(RolePassword);
        config.company = Empresa;
        StationConfig::setCurrent(config);
        module = std::make_unique<TDataModule_Library>();
        if (GetParam().connection == Connection::HostHandle) {
            // as korva-host does: its own session, prepared and handed over to the module
            host = std::make_unique<HostSession>();
            host->open(config);
            host->prepare(config);
            host->handOver(config);
            module->DBSync(host->handle());
        }
    }
    void TearDown() override
    {
        if (host)
            module->Database1.detach();
        module.reset();
        host.reset();
    }

    // A box row recorded through the station's connection (its session must be enabled).
    void grava(int id)
    {
        Query q(module->Database1.name());
        q.setSql(QString::fromUtf8(Q_GravaCaixa));
        q.bind(QStringLiteral("id"), id, ::ParamType::Integer);
        q.bind(QStringLiteral("numero_caixa"), QStringLiteral("RPL%1").arg(id),
               ::ParamType::String);
        q.execSql();
    }

    struct Sessao
    {
        int porta = 0;
        bool habilitada = false;
        int empresa = 0;
    };

    Sessao sessao()
    {
        Query q(module->Database1.name());
        q.setSql(QString::fromUtf8(Q_Sessao));
        q.open();
        return {q.value(QStringLiteral("PORTA")).toInt(),
                q.value(QStringLiteral("HABILITADA")).toInt() == 1,
                q.value(QStringLiteral("EMPRESA")).toInt()};
    }

    // The station's next statements, as its reading thread tries them again after a lost
    // connection, until one runs: the first may find no member taking writes yet.
    Sessao sessaoDepoisDaTroca()
    {
        QDeadlineTimer deadline(60000);
        for (;;) {
            try {
                return sessao();
            } catch (const DatabaseError &) {
                if (deadline.hasExpired())
                    throw;
            }
            QThread::msleep(200);
        }
    }

    // The primary confirms commits once its synchronous standby has them: a failover after a
    // previous move waits for the old primary to come back as that standby.
    static bool standbySincrono()
    {
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            if (AdminSession(s_adminConninfo)
                    .scalar(QStringLiteral("SELECT count(*) FROM pg_stat_replication "
                                           "WHERE sync_state = 'sync'")) == QLatin1String("1"))
                return true;
            QThread::msleep(200);
        }
        return false;
    }

    static inline QString s_name;
    static inline QString s_conninfo;
    static inline QString s_adminConninfo;
    std::unique_ptr<TDataModule_Library> module;
    std::unique_ptr<HostSession> host;
};

TEST_P(ReplicatedDatabase, TheStationFollowsThePrimary_SetsItsSessionUpAgain_AndFindsItsRows)
{
    const int id = GetParam().caixa;
    const Sessao antes = sessao();
    ASSERT_TRUE(antes.habilitada);
    ASSERT_EQ(antes.empresa, Empresa);
    ASSERT_EQ(antes.porta,
              AdminSession(s_adminConninfo).scalar("SELECT current_setting('port')").toInt())
        << "the station is on the primary";
    ASSERT_TRUE(standbySincrono()) << "the primary has a synchronous standby";
    grava(id);

    cluster({GetParam().move == Move::Switchover ? QStringLiteral("switchover")
                                                 : QStringLiteral("failover")});

    const Sessao depois = sessaoDepoisDaTroca();
    const AdminSession primario(s_adminConninfo);
    EXPECT_NE(depois.porta, antes.porta);
    EXPECT_EQ(depois.porta, primario.scalar("SELECT current_setting('port')").toInt())
        << "the station is on the new primary";
    EXPECT_TRUE(depois.habilitada) << "the role is enabled on the new session";
    EXPECT_EQ(depois.empresa, Empresa) << "the company is set on the new session";
    EXPECT_EQ(primario.scalar(QStringLiteral("SELECT count(*) FROM korva_pcp.lote_entrada "
                                             "WHERE id_lote_entrada = %1")
                                  .arg(id)),
              QStringLiteral("1"))
        << "the row committed on the old primary is on the new one";

    grava(id + 1);
    EXPECT_EQ(primario.scalar(QStringLiteral("SELECT usuario_criacao FROM korva_pcp.lote_entrada "
                                             "WHERE id_lote_entrada = %1")
                                  .arg(id + 1)),
              QStringLiteral("operador"))
        << "the station records on the new primary, as its own login";
}

INSTANTIATE_TEST_SUITE_P(Movimentos, ReplicatedDatabase, ::testing::ValuesIn(casos),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
