// Cost of the data layer per statement against raw libpq on the same connection:
// a parameterised single-row SELECT and an autocommit INSERT, thousands of each, each
// sent as libpq's unprepared statement (parsed and planned every time), as a statement
// prepared once, and through the data layer (which prepares once per connection).
// Reports microseconds per statement and the ratio to the unprepared one (median of
// rounds). Then the read of a timestamp-heavy result: microseconds per timestamp value,
// with TZ unset (the C library checks /etc/localtime for every local-time conversion)
// and with the zone kept loaded as the host program keeps it.
#include "BenchSummary.h"
#include "Database.h"
#include "Query.h"
#include "ValueConversion.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <libpq-fe.h>
#include <string>
#include <vector>

namespace {

constexpr int statements = 5000;
constexpr int rounds = 5;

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
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    return {elapsed.count() / statements, (cpuMicroseconds() - cpuStart) / statements};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Way
{
    const char *name;
    std::function<void(int)> one;
};

// The medians of the ways, in their order.
std::vector<double> report(const char *what, const std::vector<Way> &ways)
{
    std::vector<std::vector<double>> wall(ways.size()), cpu(ways.size());
    for (int r = 0; r < rounds; ++r) { // interleaved, so drift hits all alike
        for (size_t w = 0; w < ways.size(); ++w) {
            const Timing t = timePerStatement(ways[w].one);
            wall[w].push_back(t.wall);
            cpu[w].push_back(t.cpu);
        }
    }
    const double base = median(wall[0]);
    std::printf("%s\n", what);
    std::vector<double> medians;
    for (size_t w = 0; w < ways.size(); ++w) {
        medians.push_back(median(wall[w]));
        std::printf("  %-22s wall %7.2f us, ratio %.3f | client CPU %5.2f us\n", ways[w].name,
                    medians.back(), medians.back() / base, median(cpu[w]));
    }
    return medians;
}

// The data layer's statement against the same statement prepared once through libpq.
void layerFigure(const char *statement, const std::vector<double> &medians)
{
    benchFigure((std::string("data layer / libpq prepared, ") + statement).c_str(),
                "median time per statement, one local connection", "%.2f (%.1f / %.1f us)",
                medians[2] / medians[1], medians[2], medians[1]);
}

PGresult *checked(PGconn *conn, PGresult *r)
{
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        std::exit(1);
    }
    return r;
}

void exec(PGconn *conn, const char *sql)
{
    PQclear(checked(conn, PQexec(conn, sql)));
}

// Microseconds per timestamp value read through Query::value(), whole result.
double timestampReadMicroseconds(Query &q)
{
    std::vector<double> perValue;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        qint64 sink = 0;
        int values = 0;
        for (q.first(); !q.eof(); q.next()) {
            for (int c = 0; c < q.fieldCount(); ++c, ++values)
                sink += q.value(c).toDateTime().time().msec();
        }
        const std::chrono::duration<double, std::micro> elapsed =
            std::chrono::steady_clock::now() - start;
        perValue.push_back(elapsed.count() / values);
        if (sink < 0)
            std::printf("unreachable\n");
    }
    return median(perValue);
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
    exec(
        conn,
        "create temporary table bench_i (id int, nome text, peso numeric(12,3), criado timestamp)");

    Database db(QStringLiteral("Data_Base"));
    db.attach(conn);

    std::printf("%d statements per round, median of %d rounds, one local connection\n", statements,
                rounds);

    const char *selectSql = "select id, nome, peso, criado from bench_t where id = $1";
    checked(conn, PQprepare(conn, "bench_select", selectSql, 1, nullptr));
    // read the row as the layer does, so every way does the same work
    const auto readRow = [](PGresult *r) {
        volatile long sink = std::strtol(PQgetvalue(r, 0, 0), nullptr, 10);
        (void)sink;
        (void)QString::fromUtf8(PQgetvalue(r, 0, 1));
        PQclear(r);
    };
    Query select;
    select.setSql({QStringLiteral("select id, nome, peso, criado"), QStringLiteral("from bench_t"),
                   QStringLiteral("where id = :id")});
    layerFigure(
        "single-row SELECT",
        report("single-row SELECT",
               {{"libpq, unprepared",
                 [&](int i) {
                     const QByteArray id = QByteArray::number(i % 1000 + 1);
                     const char *values[] = {id.constData()};
                     readRow(
                         PQexecParams(conn, selectSql, 1, nullptr, values, nullptr, nullptr, 0));
                 }},
                {"libpq, prepared once",
                 [&](int i) {
                     const QByteArray id = QByteArray::number(i % 1000 + 1);
                     const char *values[] = {id.constData()};
                     readRow(PQexecPrepared(conn, "bench_select", 1, values, nullptr, nullptr, 0));
                 }},
                {"data layer", [&](int i) {
                     select.bind(QStringLiteral("id"), i % 1000 + 1, ParamType::Integer);
                     select.open();
                     (void)select.value(QStringLiteral("ID")).toLongLong();
                     (void)select.value(QStringLiteral("NOME")).toString();
                 }}}));

    const char *insertSql =
        "insert into bench_i (id, nome, peso, criado) values ($1, $2, $3, localtimestamp)";
    checked(conn, PQprepare(conn, "bench_insert", insertSql, 3, nullptr));
    const auto insertValues = [](int i, const std::function<void(const char *const *)> &send) {
        const QByteArray id = QByteArray::number(i);
        const QByteArray peso = QByteArray::number(i * 0.25, 'g', 17);
        const char *values[] = {id.constData(), "caixa", peso.constData()};
        send(values);
    };
    Query insert;
    insert.setSql({QStringLiteral("insert into bench_i (id, nome, peso, criado)"),
                   QStringLiteral("values (:id, :nome, :peso, localtimestamp)")});
    layerFigure("autocommit INSERT",
                report("autocommit INSERT",
                       {{"libpq, unprepared",
                         [&](int i) {
                             insertValues(i, [&](const char *const *values) {
                                 PQclear(PQexecParams(conn, insertSql, 3, nullptr, values, nullptr,
                                                      nullptr, 0));
                             });
                         }},
                        {"libpq, prepared once",
                         [&](int i) {
                             insertValues(i, [&](const char *const *values) {
                                 PQclear(PQexecPrepared(conn, "bench_insert", 3, values, nullptr,
                                                        nullptr, 0));
                             });
                         }},
                        {"data layer", [&](int i) {
                             insert.bind(QStringLiteral("id"), i, ParamType::Integer);
                             insert.bind(QStringLiteral("nome"), QStringLiteral("caixa"),
                                         ParamType::String);
                             insert.bind(QStringLiteral("peso"), i * 0.25, ParamType::Float);
                             insert.execSql();
                         }}}));

    Query timestamps;
    timestamps.setSql(
        {QStringLiteral("select criado, criado + interval '1 hour' as a,"),
         QStringLiteral("       criado - interval '1 day' as b, criado::date::timestamp as c"),
         QStringLiteral("from bench_t")});
    timestamps.open();
    std::printf("timestamp-heavy result (%d rows x %d timestamps), per value read\n",
                timestamps.recordCount(), timestamps.fieldCount());
    // Single-threaded here, so TZ may change under the program between the two runs.
    const QByteArray tz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qunsetenv("TZ");
    tzset();
    std::printf("  %-22s %7.3f us\n", "TZ unset", timestampReadMicroseconds(timestamps));
    keepLocalTimeZoneLoaded();
    std::printf("  %-22s %7.3f us\n", "zone kept loaded", timestampReadMicroseconds(timestamps));
    if (hadTz)
        qputenv("TZ", tz);
    else
        qunsetenv("TZ");
    tzset();

    db.detach();
    PQfinish(conn);
    return 0;
}
