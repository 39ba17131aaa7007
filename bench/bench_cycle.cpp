// Boxes per second through the whole production cycle of a "Torfresma" station: the
// controller (a TCP client here) sends a box, the station's reading thread records it
// in PostgreSQL and answers; the next box goes when the answer has come. Labels are not
// printed. Reports boxes per second and database transactions per box (every statement
// of the station runs under autocommit, so transactions = statements), first for one
// station, then for four stations (four processes, each with its own connection and
// screen) recording the same product on the same date, and checks the four stations'
// box numbers are unique and each separation lot weighs the sum of its boxes.
//
//   bench_cycle [--boxes N]   (`./run bench` sets KORVA_BENCH_CONNINFO, the station's login
//                             on the station database, KORVA_BENCH_ADMIN_CONNINFO, a login
//                             that may set the line up, and the station configuration with
//                             the role password)
//
// The stations enable their sessions with the role password, as the module does. The bench
// drives line 3 as a "Torfresma" line on ports of its own and gives the line's supplier and
// port and the order item's quantity back however the run ends: at its end, on a failure,
// or on SIGINT, SIGTERM or SIGHUP.
#include "CodePage1252.h"
#include "Database.h"
#include "StationConfig.h"
#include "TF_ProducaoAutomatizada.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <optional>
#include <vector>

namespace {

// Line 3 carries the export order with separation lots (product 2002, company 2): the
// bench drives it as a "Torfresma" line for the run and gives its settings back after.
constexpr int benchLine = 3;
constexpr int productSequence = 4; // 2002
constexpr const char *productCode = "000002002";
constexpr int orderItem = 2012;

void giveLineBack();

// Gives the line back and ends the process at once: the station's threads may still run,
// and the process's exit handlers would pull their objects away under them.
[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_cycle: %s\n", qPrintable(what));
    giveLineBack();
    std::fflush(nullptr);
    std::_Exit(1);
}

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int)
{
    interrupted = 1;
}

QByteArray fromEnvironment(const char *name)
{
    const QByteArray c = qgetenv(name);
    if (c.isEmpty())
        die(QStringLiteral("%1 is not set (run it through ./run bench)").arg(QLatin1String(name)));
    return c;
}

QByteArray conninfo()
{
    return fromEnvironment("KORVA_BENCH_CONNINFO");
}

QByteArray adminConninfo()
{
    return fromEnvironment("KORVA_BENCH_ADMIN_CONNINFO");
}

PGconn *connect(const QByteArray &info)
{
    PGconn *c = PQconnectdb(info.constData());
    if (PQstatus(c) != CONNECTION_OK)
        die(QString::fromUtf8(PQerrorMessage(c)));
    return c;
}

// Runs one statement with bound parameters: the first value of the first row, or the
// error's text in `error` (when given; else the bench stops).
QByteArray run(PGconn *c, const char *sql, const std::vector<QByteArray> &params = {},
               QString *error = nullptr)
{
    std::vector<const char *> values;
    for (const QByteArray &p : params)
        values.push_back(p.constData());
    PGresult *r =
        PQexecParams(c, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const QString message = QString::fromUtf8(sql) + QStringLiteral(": ") +
                                QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        if (!error)
            die(message);
        *error = message;
        return {};
    }
    QByteArray v;
    if (status == PGRES_TUPLES_OK && PQntuples(r) > 0)
        v = QByteArray(PQgetvalue(r, 0, 0));
    PQclear(r);
    return v;
}

// The bench line's settings as they were, and the station processes running on it.
struct SavedLine
{
    QByteArray supplier;
    QByteArray port;
    QByteArray quantity;
};
std::optional<SavedLine> savedLine;
std::vector<QProcess *> stationProcesses;

// Gives the line back (once), on a connection of its own: a failure may have been the
// admin connection's. It reports its own errors and never calls die().
void giveLineBack()
{
    if (!savedLine)
        return;
    const SavedLine line = *savedLine;
    savedLine.reset();
    // a station still starting would set its port after this
    for (QProcess *p : stationProcesses) {
        p->kill();
        p->waitForFinished(5000);
    }
    PGconn *c = PQconnectdb(qgetenv("KORVA_BENCH_ADMIN_CONNINFO").constData());
    QString error;
    if (PQstatus(c) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(c));
    } else {
        run(c,
            "UPDATE korva_pcp.linha_producao SET fornecedor_esteira_automat = nullif($1, ''),"
            " port_automatizacao = nullif($2, '')::numeric WHERE id_linha_producao = $3::numeric",
            {line.supplier, line.port, QByteArray::number(benchLine)}, &error);
        if (error.isEmpty())
            run(c,
                "UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir = nullif($1, '')::numeric"
                " WHERE id_item_tabela_pcp = $2::numeric",
                {line.quantity, QByteArray::number(orderItem)}, &error);
    }
    PQfinish(c);
    if (!error.isEmpty())
        std::fprintf(stderr,
                     "bench_cycle: line %d NOT given back (supplier '%s', port '%s', item %d"
                     " quantity '%s'): %s\n",
                     benchLine, line.supplier.constData(), line.port.constData(), orderItem,
                     line.quantity.constData(), qPrintable(error));
}

// Sets the line's port: a station reads it when its reading thread opens its link.
void setLinePort(PGconn *admin, quint16 port)
{
    run(admin,
        "UPDATE korva_pcp.linha_producao SET port_automatizacao = $1::numeric"
        " WHERE id_linha_producao = $2::numeric",
        {QByteArray::number(port), QByteArray::number(benchLine)});
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        die(QStringLiteral("no free port"));
    return probe.serverPort();
}

bool waitUntil(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (interrupted)
            die(QStringLiteral("interrupted"));
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Committed transactions of the station database so far, read from the postgres
// database so the reading itself does not count. `station` first has its pending
// statistics flushed (a backend reports them when it goes idle).
qlonglong transactions(PGconn *station, PGconn *observer, const QByteArray &database)
{
    if (station)
        run(station, "SELECT pg_stat_force_next_flush()");
    run(observer, "SELECT pg_stat_clear_snapshot()");
    return run(observer, "SELECT xact_commit FROM pg_stat_database WHERE datname = $1", {database})
        .toLongLong();
}

// Fresh pre-labels of the bench line: ids above every one there is.
qlonglong insertPreLabels(PGconn *c, int count)
{
    const qlonglong first =
        run(c,
            "SELECT greatest(coalesce(max(id_pre_etiqueta), 0), $1::numeric) + 1"
            " FROM korva_pcp.pre_etiqueta WHERE id_pre_etiqueta BETWEEN $1::numeric AND "
            "$2::numeric",
            {QByteArray::number(benchLine * 1000000000LL + 500000),
             QByteArray::number(benchLine * 1000000000LL + 999999999)})
            .toLongLong();
    run(c,
        "INSERT INTO korva_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao,"
        " sequencial_produto, amostra, data_criacao)"
        " SELECT n, 'B' || n, $3::numeric, $4::numeric, 'N', now()"
        " FROM generate_series($1::numeric, $1::numeric + $2::numeric - 1) AS n",
        {QByteArray::number(first), QByteArray::number(count), QByteArray::number(benchLine),
         QByteArray::number(productSequence)});
    return first;
}

QByteArray reading(qlonglong preLabel, int i)
{
    // 1 to 9 pieces; 20.40 to 20.95 kg gross: with the box's 0.6 kg inside the product's
    // standard weight band (19.75 to 20.5 kg net)
    return QByteArray(productCode) + QByteArray::number(preLabel).rightJustified(10, '0') + "R10" +
           QByteArray::number(1 + i % 9).rightJustified(2, '0') + "%" +
           QByteArray::number(20400 + (i * 50) % 600) + "g";
}

struct Result
{
    int good = 0;
    int failed = 0;
    double seconds = 0;
    QByteArray firstFailure;
};

// One station in this process: the screen on line benchLine, listening on `port` (the
// line's port, set before), and the controller sending `count` boxes from
// `firstPreLabel`, one after the answer of the other. `startAtMs` (epoch) lines several
// stations up.
Result runStation(PGconn *session, quint16 port, qlonglong firstPreLabel, int count,
                  qint64 startAtMs, const std::function<void()> &listening)
{
    // the session enabled for the station's writes, as the module enables the host's
    run(session, "SELECT korva.habilita_papel($1)",
        {StationConfig::current().rolePassword.toUtf8()});
    Database database(QStringLiteral("Data_Base"));
    database.attach(session);
    Result result;
    {
        TF_ProducaoAutomatizada screen;
        screen.show();
        if (!screen.selecionaLinha(benchLine))
            die(QStringLiteral("line %1 is not available").arg(benchLine));
        screen.btnInicioClick();
        QTcpSocket controller;
        controller.connectToHost(QHostAddress::LocalHost, port);
        if (!waitUntil([&] { return controller.state() == QAbstractSocket::ConnectedState; },
                       10000))
            die(QStringLiteral("the station does not listen on %1").arg(port));
        if (listening)
            listening();
        waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() >= startAtMs; }, 600000);

        const QByteArray ok = toWindows1252(QStringLiteral("200: Transação OK"));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            controller.write(reading(firstPreLabel + i, i));
            controller.flush();
            QByteArray answer;
            // an answer is "200: ..." or "400: ..."; it comes whole on the loopback
            if (!waitUntil(
                    [&] {
                        answer += controller.readAll();
                        return !answer.isEmpty();
                    },
                    30000))
                die(QStringLiteral("no answer to box %1").arg(i));
            if (answer == ok) {
                ++result.good;
            } else {
                ++result.failed;
                if (result.firstFailure.isEmpty())
                    result.firstFailure = answer;
            }
        }
        result.seconds = clock.nsecsElapsed() / 1e9;
        screen.btnInicioClick();
    } // the screen waits for its thread's end steps
    database.detach();
    return result;
}

int childMain(const QStringList &args)
{
    // --station PORT FIRST COUNT START_AT_MS
    const quint16 port = args.value(2).toUShort();
    const qlonglong first = args.value(3).toLongLong();
    const int count = args.value(4).toInt();
    const qint64 startAt = args.value(5).toLongLong();
    PGconn *session = connect(conninfo());
    const Result r = runStation(session, port, first, count, startAt, [] {
        std::printf("listening\n");
        std::fflush(stdout);
    });
    // the backend reports its statistics now, not some time after it has gone
    run(session, "SELECT pg_stat_force_next_flush()");
    std::printf("%d %d %.6f %s\n", r.good, r.failed, r.seconds,
                r.firstFailure.isEmpty() ? "-" : r.firstFailure.toPercentEncoding().constData());
    std::fflush(stdout);
    PQfinish(session);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, onSignal);
    const QStringList args = app.arguments();
    StationConfig config = StationConfig::current();
    config.computerName = QStringLiteral("ESTACAO01");
    StationConfig::setCurrent(config);
    if (args.value(1) == QLatin1String("--station"))
        return childMain(args);

    int boxes = 200;
    if (args.value(1) == QLatin1String("--boxes"))
        boxes = std::max(1, args.value(2).toInt());

    PGconn *admin = connect(adminConninfo());
    const QByteArray stationDb = PQdb(admin);
    // the observer: the same server and login, another database
    PGconn *observer = connect(QByteArray("host=") + PQhost(admin) + " port=" + PQport(admin) +
                               " user=" + PQuser(admin) + " dbname=postgres");

    // the line as it was, given back however the bench ends
    SavedLine line;
    line.supplier =
        run(admin,
            "SELECT coalesce(fornecedor_esteira_automat, '') FROM korva_pcp.linha_producao"
            " WHERE id_linha_producao = $1::numeric",
            {QByteArray::number(benchLine)});
    line.port = run(admin,
                    "SELECT port_automatizacao FROM korva_pcp.linha_producao"
                    " WHERE id_linha_producao = $1::numeric",
                    {QByteArray::number(benchLine)});
    line.quantity = run(admin,
                        "SELECT quantidade_produzir FROM korva_pcp.item_tabela_pcp"
                        " WHERE id_item_tabela_pcp = $1::numeric",
                        {QByteArray::number(orderItem)});
    savedLine = line;
    run(admin,
        "UPDATE korva_pcp.linha_producao SET fornecedor_esteira_automat = 'Torfresma'"
        " WHERE id_linha_producao = $1::numeric",
        {QByteArray::number(benchLine)});
    // room for every run's boxes on the order item
    run(admin,
        "UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir = 1e9"
        " WHERE id_item_tabela_pcp = $1::numeric",
        {QByteArray::number(orderItem)});
    const QString today = QString::fromLatin1(run(admin, "SELECT current_date::text"));

    // --- one station, in this process
    {
        const qlonglong first = insertPreLabels(admin, boxes);
        const quint16 port = freePort();
        setLinePort(admin, port);
        PGconn *session = connect(conninfo());
        const qlonglong before = transactions(session, observer, stationDb);
        const Result r = runStation(session, port, first, boxes, 0, {});
        const qlonglong after = transactions(session, observer, stationDb);
        PQfinish(session);
        std::printf("one station: %d boxes (%d recorded, %d failed) in %.2f s: %.1f boxes/s;"
                    " %.1f database transactions (= statements) per box\n",
                    boxes, r.good, r.failed, r.seconds, boxes / r.seconds,
                    double(after - before - 1) / boxes);
        if (r.failed)
            std::printf("  first failure: %s\n", r.firstFailure.constData());
    }

    // --- four stations, four processes, the same product and date
    constexpr int stations = 4;
    const int perStation = boxes;
    const qlonglong first = insertPreLabels(admin, stations * perStation);
    const qlonglong before = transactions(nullptr, observer, stationDb);
    std::vector<std::unique_ptr<QProcess>> children;
    // one at a time until listening: the line's port is each one's before its link opens
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 3000;
    for (int s = 0; s < stations; ++s) {
        const quint16 port = freePort();
        setLinePort(admin, port);
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        stationProcesses.push_back(child.get());
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--station"), QString::number(port),
                      QString::number(first + qlonglong(s) * perStation),
                      QString::number(perStation), QString::number(start)});
        if (!waitUntil([&] { return child->canReadLine(); }, 20000) ||
            !child->readLine().startsWith("listening"))
            die(QStringLiteral("station %1 did not start").arg(s));
        children.push_back(std::move(child));
    }
    if (QDateTime::currentMSecsSinceEpoch() > start)
        std::printf(
            "  (the stations took longer than 3 s to start: they did not begin together)\n");
    int good = 0, failed = 0;
    double slowest = 0;
    QByteArray firstFailure;
    for (auto &child : children) {
        if (!waitUntil([&] { return child->state() == QProcess::NotRunning; }, 600000) ||
            child->exitCode() != 0)
            die(QStringLiteral("a station failed"));
        const QList<QByteArray> f = child->readAllStandardOutput().trimmed().split(' ');
        good += f.value(0).toInt();
        failed += f.value(1).toInt();
        slowest = std::max(slowest, f.value(2).toDouble());
        if (firstFailure.isEmpty() && f.value(3) != "-")
            firstFailure = QByteArray::fromPercentEncoding(f.value(3));
    }
    const qlonglong after = transactions(nullptr, observer, stationDb);
    // (less the bench's own port updates)
    std::printf("four stations: %d boxes (%d recorded, %d failed) in %.2f s: %.1f boxes/s;"
                " %.1f database transactions per box\n",
                stations * perStation, good, failed, slowest, stations * perStation / slowest,
                double(after - before - stations) / (stations * perStation));
    if (failed)
        std::printf("  first failure: %s\n", firstFailure.constData());

    // the four stations' boxes: unique numbers, lots that weigh what their boxes weigh
    const QByteArray last = QByteArray::number(first + stations * perStation - 1);
    const QByteArray firstText = QByteArray::number(first);
    const QByteArray duplicates =
        run(admin, "SELECT count(*) FROM (SELECT le.numero_caixa FROM korva_pcp.lote_entrada le"
                   " GROUP BY le.numero_caixa HAVING count(*) > 1) d");
    const QByteArray lots =
        run(admin,
            "SELECT count(DISTINCT pe.id_lote_separacao) FROM korva_pcp.pre_etiqueta pe"
            " WHERE pe.id_pre_etiqueta BETWEEN $1::numeric AND $2::numeric",
            {firstText, last});
    // A lot counts every box it took, the boxes kept as samples (no box row) included:
    // its weight is the sum of its pre-labels' weights.
    const QByteArray lotsOf =
        " ls.id_lote_separacao IN (SELECT pe.id_lote_separacao FROM korva_pcp.pre_etiqueta pe"
        "   WHERE pe.id_pre_etiqueta BETWEEN $1::numeric AND $2::numeric)";
    const QByteArray wrongLots = run(
        admin,
        "SELECT count(*) FROM korva_pcp.lote_separacao ls WHERE" + lotsOf +
            " AND ls.peso_produzido <> (SELECT coalesce(sum(pe.peso_liquido), 0)"
            "   FROM korva_pcp.pre_etiqueta pe WHERE pe.id_lote_separacao = ls.id_lote_separacao)",
        {firstText, last});
    const QByteArray overLimit =
        run(admin,
            "SELECT count(*) FROM korva_pcp.lote_separacao ls WHERE" + lotsOf +
                " AND ls.peso_produzido > ls.peso_limite_lote + 25",
            {firstText, last});
    std::printf("  box numbers used twice (whole table): %s; separation lots of these boxes: %s,"
                " lots whose weight is not the sum of their boxes: %s, lots more than a box over"
                " their limit: %s (date %s)\n",
                duplicates.constData(), lots.constData(), wrongLots.constData(),
                overLimit.constData(), qPrintable(today));

    stationProcesses.clear(); // all finished
    giveLineBack();
    PQfinish(observer);
    PQfinish(admin);
    return 0;
}
