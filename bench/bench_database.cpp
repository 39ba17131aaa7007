// Cost of the data layer per statement against raw libpq on the same connection:
// a parameterised single-row SELECT and an autocommit INSERT, thousands of each.
// Reports microseconds per statement and the ratio layer / raw (median of rounds).
#include "Database.h"
#include "Query.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <libpq-fe.h>
#include <vector>

namespace {

constexpr int statements = 5000;
constexpr int rounds = 5;

void exec(PGconn *conn, const char *sql)
{
    PGresult *r = PQexec(conn, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s: %s", sql, PQresultErrorMessage(r));
        std::exit(1);
    }
    PQclear(r);
}

struct Timing
{
    double wall; // microseconds per statement, round trip included
    double cpu;  // microseconds of this process's CPU per statement: the client-side cost
};

double cpuMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

Timing timePerStatement(const std::function<void(int)> &one)
{
    const double cpuStart = cpuMicroseconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < statements; ++i)
        one(i);
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count() / statements, (cpuMicroseconds() - cpuStart) / statements};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char *what, const std::function<void(int)> &raw, const std::function<void(int)> &layer)
{
    std::vector<double> rawWall, layerWall, rawCpu, layerCpu;
    for (int r = 0; r < rounds; ++r) { // interleaved, so drift hits both alike
        const Timing a = timePerStatement(raw);
        const Timing b = timePerStatement(layer);
        rawWall.push_back(a.wall);
        rawCpu.push_back(a.cpu);
        layerWall.push_back(b.wall);
        layerCpu.push_back(b.cpu);
    }
    const double a = median(rawWall), b = median(layerWall);
    std::printf("%-20s wall: raw libpq %7.2f us, data layer %7.2f us, ratio %.3f | "
                "client CPU: raw %5.2f us, layer %5.2f us\n",
                what, a, b, b / a, median(rawCpu), median(layerCpu));
}

} // namespace

int main()
{
    const char *conninfo = std::getenv("KORVA_BENCH_CONNINFO");
    if (!conninfo) {
        std::fprintf(stderr, "KORVA_BENCH_CONNINFO is not set: run it with ./run bench\n");
        return 2;
    }
    PGconn *conn = PQconnectdb(conninfo);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        return 1;
    }
    exec(conn, "create temporary table bench_t (id int primary key, nome text, peso numeric(12,3), "
               "criado timestamp)");
    exec(conn, "insert into bench_t select g, 'nome ' || g, g * 1.5, localtimestamp "
               "from generate_series(1, 1000) g");
    exec(conn, "create temporary table bench_i (id int, nome text, peso numeric(12,3), criado timestamp)");

    Database db(QStringLiteral("Data_Base"));
    db.attach(conn);

    std::printf("%d statements per round, median of %d rounds, one local connection\n", statements, rounds);

    Query select;
    select.setSql({QStringLiteral("select id, nome, peso, criado"), QStringLiteral("from bench_t"),
                   QStringLiteral("where id = :id")});
    report(
        "single-row SELECT",
        [&](int i) {
            const QByteArray id = QByteArray::number(i % 1000 + 1);
            const char *values[] = {id.constData()};
            PGresult *r = PQexecParams(conn, "select id, nome, peso, criado from bench_t where id = $1", 1,
                                       nullptr, values, nullptr, nullptr, 0);
            // read the row as the layer does, so both sides do the same work
            volatile long sink = std::strtol(PQgetvalue(r, 0, 0), nullptr, 10);
            (void)sink;
            (void)QString::fromUtf8(PQgetvalue(r, 0, 1));
            PQclear(r);
        },
        [&](int i) {
            select.bind(QStringLiteral("id"), i % 1000 + 1, ParamType::Integer);
            select.open();
            (void)select.value(QStringLiteral("ID")).toLongLong();
            (void)select.value(QStringLiteral("NOME")).toString();
        });

    Query insert;
    insert.setSql({QStringLiteral("insert into bench_i (id, nome, peso, criado)"),
                   QStringLiteral("values (:id, :nome, :peso, localtimestamp)")});
    report(
        "autocommit INSERT",
        [&](int i) {
            const QByteArray id = QByteArray::number(i);
            const QByteArray peso = QByteArray::number(i * 0.25, 'g', 17);
            const char *values[] = {id.constData(), "caixa", peso.constData()};
            PGresult *r = PQexecParams(conn,
                                       "insert into bench_i (id, nome, peso, criado) values ($1, $2, $3, "
                                       "localtimestamp)",
                                       3, nullptr, values, nullptr, nullptr, 0);
            PQclear(r);
        },
        [&](int i) {
            insert.bind(QStringLiteral("id"), i, ParamType::Integer);
            insert.bind(QStringLiteral("nome"), QStringLiteral("caixa"), ParamType::String);
            insert.bind(QStringLiteral("peso"), i * 0.25, ParamType::Float);
            insert.execSql();
        });

    db.detach();
    PQfinish(conn);
    return 0;
}
