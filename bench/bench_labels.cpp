// Labels: ZPL labels rendered per second (marker substitution alone, a 40-marker template
// of a realistic box label), and the cost of one whole label job on the demo's ZPL box
// layout printed to a raw queue of the private print server with a capture behind it,
// without the pause after a printed label: until the job reports its end (layout read,
// SQL run, job handed to the server) and until the capture holds the label's bytes.
// Medians of rounds.
#include "BenchSummary.h"
#include "Database.h"
#include "EtiquetaZPL.h"
#include "PrintServer.h"
#include "PrinterCapture.h"
#include "TEtiqueta.h"
#include "TGeraEtiquetaTesteira.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cups/cups.h>
#include <functional>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// CPU seconds (user and system) of this process, in ms.
double cpuDoProcesso()
{
    // RUSAGE_SELF sums all threads of the process, so work done off the main thread counts too.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds are scaled up and microseconds down to milliseconds: 1 s and 250000 us give 1250.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU of every print server process (with the backends it has reaped), in ms.
double cpuDoServidor()
{
    double total = 0;
    // The kernel reports these times in clock ticks. At 100 ticks a second one tick is 10 ms,
    // coarser than a label's cost, so callers should average over many jobs.
    const long tique = sysconf(_SC_CLK_TCK);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // comm ends in a newline, hence the trim. Entries without a readable comm, and processes
        // that ended since the listing, are skipped.
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "cupsd")
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray linha = stat.readAll();
        // The process name stands in parentheses and may itself hold spaces or parentheses, so the
        // split starts after the last one. Skipping ") " makes campos[0] field 3, which puts field
        // 14 at index 11.
        const QList<QByteArray> campos = linha.mid(linha.lastIndexOf(')') + 2).split(' ');
        // utime, stime, cutime, cstime: fields 14-17, here from field 3 on
        for (int i = 11; i <= 14 && i < campos.size(); ++i)
            total += campos[i].toDouble() * 1e3 / double(tique);
    }
    return total;
}

// Sorts its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: for 40 samples, v[20]. The vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void renderBench()
{
    QString modelo = QStringLiteral("^XA^CI28^PW800^LL1200\n");
    QStringList colunas, valores;
    for (int i = 1; i <= 40; ++i) {
        // Padded to two digits, CAMPO_01 to CAMPO_40. The same string serves as column name and as
        // marker, so the two match.
        const QString nome = QStringLiteral("CAMPO_%1").arg(i, 2, 10, QLatin1Char('0'));
        colunas << nome;
        valores << QStringLiteral("valor %1 ção").arg(i);
        // Two columns of text: i = 1 lands at 420,20, i = 2 at 20,48 and i = 3 at 420,48.
        modelo += QStringLiteral("^FO%1,%2^A0N,28,28^FD<<%3>>^FS\n")
                      .arg(20 + (i % 2) * 400)
                      .arg(20 + (i / 2) * 28)
                      .arg(nome);
    }
    // The barcode uses two of the names a second time, so 42 marker occurrences are replaced for
    // 40 columns.
    modelo += QStringLiteral("^FO20,600^BCN,90,Y,N,N^FD<<CAMPO_01>><<CAMPO_02>>^FS\n^XZ");
    constexpr int labels = 20000;
    std::vector<double> rates;
    // Summing the result sizes makes use of every rendered label and gives the average length
    // printed below. The divisor there repeats the 5 rounds of the loop, so change both together.
    qsizetype bytes = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < labels; ++i)
            bytes += substituiMarcadores(modelo, colunas, valores).size();
        rates.push_back(labels / (t.nsecsElapsed() / 1e9));
    }
    std::printf("ZPL render, 40 markers: %.0f labels/s (median of 5 rounds of %d; %lld chars)\n",
                median(rates), labels, static_cast<long long>(bytes / (5 * labels)));
    benchFigure("labels per second, ZPL rendered", "40 markers substituted, one thread", "%.0f",
                median(rates));
}

// Measures four ways of sending a label with one harness, mede: the station's job and a bare
// client, first through the print queue and then straight to a socket. Without its environment or
// a database it prints why and returns, leaving the render figures standing.
void jobBench()
{
    const QByteArray conninfo = qgetenv("KORVA_BENCH_ADMIN_CONNINFO");
    if (conninfo.isEmpty() || qEnvironmentVariableIsEmpty("CUPS_SERVER")) {
        std::printf("label job: skipped (run it with ./run bench)\n");
        return;
    }
    PGconn *conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::printf("label job: no database: %s\n", PQerrorMessage(conn));
        // libpq hands back a connection object even when connecting failed, so it has to be
        // finished on this path too.
        PQfinish(conn);
        return;
    }
    {
        // The inner block ends the life of everything built on the connection before PQfinish
        // closes it at the bottom.
        Database database(QStringLiteral("Data_Base"));
        database.attach(conn);
        // Declared before the queues, so it is destroyed after the queue that points at its
        // address.
        PrinterCapture captura;
        PrintQueues filas;
        filas.add(QStringLiteral("AA_bench_Generic"), captura.deviceUri());
        TGeraEtiquetaTesteira::definePausaAposEtiqueta(std::chrono::milliseconds(0));

        TEtiqueta etq;
        etq.idLayoutImpressao = 1; // the demo's ZPL box label
        etq.portaImpressora = QStringLiteral("GENERIC");
        etq.numeroCaixa = QStringLiteral("ISENTO");
        etq.codigoProduto = QStringLiteral("1001");
        etq.idLinhaProducao = 1;
        etq.pesoLiquido = 19.25;
        etq.qtdPC = 12;
        etq.dataProducao = QDateTime::currentDateTime();
        etq.dataValidade = etq.dataProducao.addDays(60);

        constexpr int jobs = 40;
        // until the job's end, and until the printer has the bytes; the station's CPU and the
        // print server's per label
        const auto mede = [&](PrinterCapture &impressora, const std::function<void()> &envia,
                              std::vector<double> *fins) {
            std::vector<double> entregues;
            double cpuEstacao = 0, cpuServidor = 0;
            for (int i = 0; i < jobs + 2; ++i) {
                // Read before sending: a fast job could otherwise already be counted, and the wait
                // below would run to its limit.
                const int antes = impressora.jobCount();
                // Sampled before the timer starts, so scanning /proc stays out of the latency. The
                // scan's own CPU does fall into the station's difference, alike for each client
                // measured.
                const double estacao0 = cpuDoProcesso(), servidor0 = cpuDoServidor();
                QElapsedTimer t;
                t.start();
                envia();
                // Only meaningful when envia blocks until the job's end, as the station's does;
                // the other callers pass null.
                if (fins && i >= 2)
                    fins->push_back(t.nsecsElapsed() / 1e6);
                // Sleeping between checks keeps the wait's CPU low and adds about 0.1 ms of
                // uncertainty. After 20 s the wait gives up, and the elapsed time enters the
                // samples like any other.
                while (impressora.jobCount() == antes && t.elapsed() < 20000)
                    QThread::usleep(100);
                const double entregue = t.nsecsElapsed() / 1e6;
                if (i >= 2) { // the first ones warm the connection and the server
                    entregues.push_back(entregue);
                    cpuEstacao += cpuDoProcesso() - estacao0;
                    cpuServidor += cpuDoServidor() - servidor0;
                }
            }
            // Latency is a median but CPU is a mean, since single differences are whole ticks:
            // three 10 ms ticks over 40 jobs give 0.75 ms.
            return std::tuple{median(entregues), cpuEstacao / jobs, cpuServidor / jobs};
        };
        const auto jobDaEstacao = [&](const QString &porta) {
            // Set when the sender is made, not when it runs. The senders share etq by reference,
            // so finish measuring with one before making the next.
            etq.portaImpressora = porta;
            // aguarda blocks until the job has ended, which is the moment fins records.
            return [&etq] { TGeraEtiquetaTesteira::CriarEtq(etq, false).aguarda(); };
        };

        std::vector<double> ended;
        const auto [viaCups, cpuEstacao, cpuServidor] =
            mede(captura, jobDaEstacao(QStringLiteral("GENERIC")), &ended);
        // Taken while the newest captured job is still the station's; both bare clients below send
        // exactly these bytes.
        const QByteArray bytes = captura.jobs().constLast();
        // the least a program can do to print those bytes through the same queue
        const QByteArray fila = QByteArrayLiteral("AA_bench_Generic");
        const auto [minimo, cpuMinimo, cpuServidorMinimo] = mede(
            captura,
            [&] {
                const int id =
                    cupsCreateJob(CUPS_HTTP_DEFAULT, fila.constData(), "bench", 0, nullptr);
                // The final 1 marks this as the job's last document, so finishing it completes the
                // job. The raw format has the server pass the bytes on unfiltered.
                cupsStartDocument(CUPS_HTTP_DEFAULT, fila.constData(), id, "bench", CUPS_FORMAT_RAW,
                                  1);
                cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(), size_t(bytes.size()));
                cupsFinishDocument(CUPS_HTTP_DEFAULT, fila.constData());
            },
            nullptr);
        std::printf("label job (demo ZPL box layout, raw queue): %.1f ms to its end, %.1f ms until "
                    "the printer has the bytes (median of %d, pause excluded); a minimal libcups "
                    "client's raw job of the same bytes: %.1f ms (%.2fx); station CPU %.2f ms (the "
                    "minimal client's %.2f ms), print server CPU %.2f ms per label (the minimal "
                    "client's job %.2f ms)\n",
                    median(ended), viaCups, jobs, minimo, viaCups / minimo, cpuEstacao, cpuMinimo,
                    cpuServidor, cpuServidorMinimo);
        // The rate is the inverse of the median latency: 25 ms per label gives 40 labels a second.
        benchFigure("labels per second, whole jobs one after another",
                    "demo ZPL box layout: layout read, its SQL, the job to a raw queue until the "
                    "printer has it; pause excluded",
                    "%.1f", 1000 / viaCups);
        benchFigure("label through the print server vs a minimal libcups client",
                    "request to bytes at the printer, the station's label job against one raw "
                    "job of the same bytes on the same queue, medians",
                    "%.2fx", viaCups / minimo);
        benchFigure("print server CPU per label, ms", "cupsd and its backends, per label job",
                    "%.2f", cpuServidor);
        benchFigure("bench process CPU per label, ms",
                    "the label job, the bench's wait and its capture, per label (a minimal libcups "
                    "client's job in the same harness costs as much)",
                    "%.2f", cpuEstacao);

        // a network label printer spoken to directly, against writing the bytes to a socket
        PrinterCapture rede;
        // With the capture's address as the port, no queue is involved. The separate capture keeps
        // its job count apart from the queue's.
        const auto [viaSocket, cpuSocket, cpuServidorSocket] =
            mede(rede, jobDaEstacao(rede.deviceUri()), nullptr);
        (void)cpuServidorSocket;
        const QUrl url(rede.deviceUri());
        const auto [tcp, cpuTcp, cpuServidorTcp] = mede(
            rede,
            [&] {
                // A new socket for each job, so the connection's setup and close are part of the
                // work compared.
                QTcpSocket s;
                s.connectToHost(url.host(), quint16(url.port()));
                s.waitForConnected(5000);
                s.write(bytes);
                // write only fills Qt's buffer. No event loop runs here, so the waits are what
                // drive the sending.
                s.waitForBytesWritten(5000);
                s.disconnectFromHost();
                // The socket may have closed at once when nothing was pending, and waiting on an
                // unconnected socket only fails with a warning.
                if (s.state() != QAbstractSocket::UnconnectedState)
                    s.waitForDisconnected(5000);
            },
            nullptr);
        (void)cpuTcp;
        (void)cpuServidorTcp;
        std::printf("label job to socket://: %.2f ms until the printer has the bytes; the same "
                    "bytes written to a TCP socket: %.2f ms (%.1fx); station CPU %.2f ms\n",
                    viaSocket, tcp, viaSocket / tcp, cpuSocket);
        benchFigure("label through socket:// vs writing the bytes to a TCP socket",
                    "request to bytes at a network printer, medians", "%.1fx", viaSocket / tcp);
        // The connection belongs to this function, so the database lets go of it before it is
        // closed.
        database.detach();
    }
    PQfinish(conn);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's event and socket classes expect an application object, so it exists before either
    // benchmark starts.
    QCoreApplication app(argc, argv);
    renderBench();
    jobBench();
    return 0;
}
