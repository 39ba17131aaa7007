// Several stations recording boxes of one product on one date into its separation lots at
// the same moment: each station is a process of its own with its own connection, started
// together behind a barrier, so lot openings really race.
#include "CicloCaixa.h"
#include "ConsultasCiclo.h"
#include "Database.h"
#include "Query.h"
#include "RecordSet.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace {

// Line 3 weighs product 2002 (sequence 4) for order 201 to a destination that separates its
// boxes into lots of 1000 kg and samples each lot (first, last and three spread boxes).
constexpr int linha = 3;
constexpr int produto = 4;
constexpr qlonglong barreira = 73100; // advisory lock the stations wait on

int conta(PGconn *c, const char *sql)
{
    PGresult *r = PQexec(c, sql);
    const int n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
                      ? QByteArray(PQgetvalue(r, 0, 0)).toInt()
                      : -1;
    if (n < 0)
        ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
    return n;
}

Record linhaDaEstacao()
{
    Query q;
    q.setSql(
        QStringLiteral("SELECT * FROM korva_pcp.linha_producao WHERE id_linha_producao = :id"));
    q.bind(QStringLiteral("id"), linha, ParamType::Integer);
    q.open();
    return RecordSet::read(q).record(0);
}

// One station: `count` boxes from pre-label `first`, one after the other, as its reading
// thread runs them. Prints how many were recorded, refused and failed.
int estacao(const QString &conninfo, qlonglong first, int count, int numero)
{
    PGconn *conn = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        return 2;
    }
    // the station's writes need its session enabled, as the module does on the host's session
    const char *senha[] = {TestDatabase::RolePassword};
    PGresult *habilitada = PQexecParams(conn, "SELECT korva.habilita_papel($1)", 1, nullptr, senha,
                                        nullptr, nullptr, 0);
    const bool ok = PQresultStatus(habilitada) == PGRES_TUPLES_OK;
    PQclear(habilitada);
    if (!ok) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        return 2;
    }
    Database database(QStringLiteral("Data_Base"));
    database.attach(conn);
    int gravadas = 0, recusadas = 0, falhas = 0;
    {
        const Record linhaSelecionada = linhaDaEstacao();
        ContextoCiclo ctx;
        ctx.linhaSelecionada = linhaSelecionada;
        ctx.estacao = QStringLiteral("ESTACAO%1").arg(numero, 2, 10, QLatin1Char('0'));
        const auto parametros = [empresa =
                                     linhaSelecionada.value(QStringLiteral("CODIGO_EMPRESA"))] {
            Query q;
            q.setSql(QString::fromUtf8(CycleSql::Q_Parametros));
            q.bind(QStringLiteral("codigo_empresa"), empresa, ParamType::Integer);
            q.open();
            return RecordSet::read(q).record(0);
        };
        ctx.parametros = parametros;
        ctx.reabreParametros = [parametros](const Variant &) { return parametros(); };
        ctx.imprimeEtiquetaCaixa = [](const QString &) { return true; };
        ctx.impressaoErro = [](int, const QString &, double) { return true; };
        CicloCaixa ciclo(std::move(ctx));

        // all stations start together: the test holds this lock until every one waits on it
        PQclear(PQexec(conn, "SELECT pg_advisory_lock_shared(73100)"));
        PQclear(PQexec(conn, "SELECT pg_advisory_unlock_shared(73100)"));
        for (int i = 0; i < count; ++i) {
            const QString leitura = QString::asprintf("%09d%010lldR10%02d%%%dg", 2002, first + i,
                                                      1 + i % 9, 20400 + (i * 50) % 600);
            try {
                ciclo.ZeraVariaveisThread();
                ciclo.FRetorno = leitura;
                ciclo.ValidaPreEtiqueta();
                ciclo.ValidaPesoPecas();
                ciclo.GravaCaixa();
                ciclo.FinalizaGravacao();
                if (!ciclo.vERRO.isEmpty())
                    ciclo.GravaErroProducao();
                ++(ciclo.vERRO.isEmpty() ? gravadas : recusadas);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "box %lld: %s\n", first + i, e.what());
                ciclo.RegistraFalhaInesperada(e);
                ++falhas;
            }
        }
    }
    database.detach();
    PQfinish(conn);
    std::printf("%d %d %d\n", gravadas, recusadas, falhas);
    return 0;
}

class EstacoesConcorrentes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_conn = m_db.connect(true);
        m_db.storeRolePassword();
        m_db.execute("UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir = 1e9"
                     " WHERE id_item_tabela_pcp = 2012");
        // The demo's lot of the product bears the day the template was built and a label of
        // 09:12 that day: whether the stations continue it or close it as idle would follow
        // the hour. Today's, with its label just recorded, they continue it at any hour.
        m_db.execute("UPDATE korva_pcp.lote_separacao SET data_lote = current_date"
                     " WHERE id_lote_separacao = 1;"
                     " UPDATE korva_pcp.pre_etiqueta SET data_criacao = localtimestamp"
                     " WHERE id_pre_etiqueta = 3000000002");
    }
    void TearDown() override { PQfinish(m_conn); }

    // `n` fresh pre-labels of the line's product, from `first`.
    void preEtiquetas(qlonglong first, int n)
    {
        m_db.execute(QStringLiteral("INSERT INTO korva_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa,"
                                    " id_linha_producao, sequencial_produto, amostra, data_criacao)"
                                    " SELECT g, 'C' || g, %1, %2, 'N', now()"
                                    " FROM generate_series(%3::numeric, %4::numeric) g")
                         .arg(linha)
                         .arg(produto)
                         .arg(first)
                         .arg(first + n - 1));
    }

    TestDatabase m_db{TestDatabase::Content::Demo};
    PGconn *m_conn = nullptr;
};

TEST_F(EstacoesConcorrentes,
       EightStationsOnOneProduct_NeverOverfillOrMisnumberItsLotsNorMissASample)
{
    constexpr int estacoes = 8;
    constexpr int caixas = 40; // 320 boxes of about 20 kg: some ten lots of 1000 kg
    constexpr qlonglong primeira = 3100000000;
    constexpr qlonglong ultima = primeira + estacoes * caixas - 1;
    preEtiquetas(primeira, estacoes * caixas);

    PQclear(PQexec(m_conn, "SELECT pg_advisory_lock(73100)"));
    std::vector<std::unique_ptr<QProcess>> processos;
    for (int s = 0; s < estacoes; ++s) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--estacao"), m_db.conninfo(),
                  QString::number(primeira + qlonglong(s) * caixas), QString::number(caixas),
                  QString::number(s + 1)});
        ASSERT_TRUE(p->waitForStarted(10000));
        processos.push_back(std::move(p));
    }
    // every station waits at the barrier before any starts
    QDeadlineTimer prazo(60000);
    while (conta(m_conn, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"
                         " AND objid = 73100 AND NOT granted") < estacoes) {
        ASSERT_FALSE(prazo.hasExpired()) << "the stations did not reach the barrier";
        QThread::msleep(20);
    }
    PQclear(PQexec(m_conn, "SELECT pg_advisory_unlock(73100)"));

    int gravadas = 0, recusadas = 0;
    for (auto &p : processos) {
        ASSERT_TRUE(p->waitForFinished(300000));
        ASSERT_EQ(p->exitCode(), 0);
        const QList<QByteArray> f = p->readAllStandardOutput().trimmed().split(' ');
        gravadas += f.value(0).toInt();
        recusadas += f.value(1).toInt();
        EXPECT_EQ(f.value(2).toInt(), 0) << "unexpected failures";
    }
    EXPECT_EQ(gravadas + recusadas, estacoes * caixas);
    EXPECT_GT(gravadas, estacoes * caixas / 2);

    // Every box has exactly one row: recorded whole, or refused (a sample) once.
    EXPECT_EQ(conta(m_conn, QStringLiteral("SELECT count(*) FROM korva_pcp.pre_etiqueta pe"
                                           " WHERE pe.id_pre_etiqueta BETWEEN %1 AND %2"
                                           " AND (SELECT count(*)"
                                           " FROM korva_pcp.producao_automatica pa"
                                           " WHERE pa.id_pre_etiqueta = pe.id_pre_etiqueta) <> 1")
                                .arg(primeira)
                                .arg(ultima)
                                .toUtf8()
                                .constData()),
              0);
    EXPECT_EQ(conta(m_conn, "SELECT count(*) FROM (SELECT numero_caixa FROM korva_pcp.lote_entrada"
                            " GROUP BY numero_caixa HAVING count(*) > 1) d"),
              0);
    // Every box went into a lot of the production date it was recorded with.
    EXPECT_EQ(conta(m_conn, QStringLiteral("SELECT count(*) FROM korva_pcp.pre_etiqueta pe"
                                           " JOIN korva_pcp.producao_automatica pa"
                                           " ON pa.id_pre_etiqueta = pe.id_pre_etiqueta"
                                           " LEFT JOIN korva_pcp.lote_separacao ls"
                                           " ON ls.id_lote_separacao = pe.id_lote_separacao"
                                           " AND ls.sequencial_produto = pe.sequencial_produto"
                                           " WHERE pe.id_pre_etiqueta BETWEEN %1 AND %2"
                                           " AND ls.data_lote IS DISTINCT FROM"
                                           " CAST(pa.data_producao AS date)")
                                .arg(primeira)
                                .arg(ultima)
                                .toUtf8()
                                .constData()),
              0);
    // The lots the stations filled: those holding their boxes, of whatever date the server's
    // clock gave the boxes (a run across midnight fills lots of two dates), and no other lot
    // of the product.
    const QByteArray lotes =
        QStringLiteral(" FROM korva_pcp.lote_separacao ls WHERE ls.sequencial_produto = %1"
                       " AND EXISTS (SELECT FROM korva_pcp.pre_etiqueta pe"
                       " WHERE pe.id_lote_separacao = ls.id_lote_separacao"
                       " AND pe.id_pre_etiqueta BETWEEN %2 AND %3)")
            .arg(produto)
            .arg(primeira)
            .arg(ultima)
            .toUtf8();
    // a lot weighs what its labels weigh
    EXPECT_EQ(
        conta(m_conn, QByteArray("SELECT count(*)") + lotes +
                          " AND ls.peso_produzido <> (SELECT coalesce(sum(pe.peso_liquido), 0)"
                          " FROM korva_pcp.pre_etiqueta pe"
                          " WHERE pe.id_lote_separacao = ls.id_lote_separacao)"),
        0);
    // labels of a lot are numbered 1, 2, 3 ... once each
    EXPECT_EQ(conta(m_conn, QByteArray("SELECT count(*)") + lotes +
                                " AND (SELECT count(DISTINCT pe.sequencia_etiqueta) <> count(*)"
                                " OR max(pe.sequencia_etiqueta) <> count(*)"
                                " FROM korva_pcp.pre_etiqueta pe"
                                " WHERE pe.id_lote_separacao = ls.id_lote_separacao)"),
              0);
    // the newer lot of the product is always the one with the higher sequence
    EXPECT_EQ(conta(m_conn, QByteArray("SELECT count(*)") + lotes +
                                " AND EXISTS (SELECT FROM korva_pcp.lote_separacao o"
                                " WHERE o.sequencial_produto = ls.sequencial_produto"
                                " AND o.data_lote = ls.data_lote"
                                " AND o.id_lote_separacao > ls.id_lote_separacao"
                                " AND o.sequencia_lote < ls.sequencia_lote)"),
              0);
    // every lot but the newest of its date has its due samples; a lot goes past its limit only
    // while a sample is missing, by the box that brings the last spread sample at the most
    // (each box weighs under 21 kg)
    EXPECT_EQ(conta(m_conn, QByteArray("SELECT count(*)") + lotes +
                                " AND EXISTS (SELECT FROM korva_pcp.lote_separacao o"
                                " WHERE o.sequencial_produto = ls.sequencial_produto"
                                " AND o.data_lote = ls.data_lote"
                                " AND o.id_lote_separacao > ls.id_lote_separacao)"
                                " AND (SELECT count(*) FROM korva_pcp.pre_etiqueta pe"
                                " WHERE pe.id_lote_separacao = ls.id_lote_separacao"
                                " AND pe.amostra = 'S') <> ls.total_amostras"),
              0);
    EXPECT_EQ(conta(m_conn, QByteArray("SELECT count(*)") + lotes +
                                " AND ls.peso_produzido > ls.peso_limite_lote + 42"),
              0);
    EXPECT_GE(conta(m_conn, QByteArray("SELECT count(*)") + lotes), 5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--estacao"))
        return estacao(args.value(2), args.value(3).toLongLong(), args.value(4).toInt(),
                       args.value(5).toInt());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
