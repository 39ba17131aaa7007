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
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

namespace {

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
        const QString nome = QStringLiteral("CAMPO_%1").arg(i, 2, 10, QLatin1Char('0'));
        colunas << nome;
        valores << QStringLiteral("valor %1 ção").arg(i);
        modelo += QStringLiteral("^FO%1,%2^A0N,28,28^FD<<%3>>^FS\n")
                      .arg(20 + (i % 2) * 400)
                      .arg(20 + (i / 2) * 28)
                      .arg(nome);
    }
    modelo += QStringLiteral("^FO20,600^BCN,90,Y,N,N^FD<<CAMPO_01>><<CAMPO_02>>^FS\n^XZ");
    constexpr int labels = 20000;
    std::vector<double> rates;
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
        PQfinish(conn);
        return;
    }
    {
        Database database(QStringLiteral("Data_Base"));
        database.attach(conn);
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
        std::vector<double> ended, delivered;
        for (int i = 0; i < jobs + 2; ++i) {
            const int antes = captura.jobCount();
            QElapsedTimer t;
            t.start();
            const EtiquetaEmAndamento job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
            while (!job.processoTerminado())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const double fim = t.nsecsElapsed() / 1e6;
            while (captura.jobCount() == antes) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                QThread::usleep(200);
                if (t.elapsed() > 20000)
                    break;
            }
            const double entregue = t.nsecsElapsed() / 1e6;
            if (i >= 2) { // the first jobs warm the connection and the server
                ended.push_back(fim);
                delivered.push_back(entregue);
            }
        }
        std::printf("label job (demo ZPL box layout, raw queue): %.1f ms to its end, %.1f ms until "
                    "the printer has the bytes (median of %d, pause excluded)\n",
                    median(ended), median(delivered), jobs);
        benchFigure("labels per second, whole jobs one after another",
                    "demo ZPL box layout: layout read, its SQL, the job to a raw queue until the "
                    "printer has it; pause excluded",
                    "%.1f", 1000 / median(delivered));
        database.detach();
    }
    PQfinish(conn);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    renderBench();
    jobBench();
    return 0;
}
