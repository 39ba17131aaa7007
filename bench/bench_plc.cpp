// The PLC line's box latency. The PLC simulator presents a box whenever the station raises
// ready and times each one from raising data-ready to seeing it cleared ("taken N MS"). Two
// clients take boxes from one simulator in turns: the bare handshake, made with the OPC
// library's calls and nothing else (raise ready, read data-ready, read the 32 words in one
// request, clear both flags), which is the simulator's own handshake time; and the station's
// read step, LeituraAsuan, as the reading thread calls it. Figures: median and 90th
// percentile of the PLC's time per box, and of the time from raising ready to the
// acknowledgement as the client sees it. The database and the label are not part of it.
#include "BenchSummary.h"
#include "LeituraAsuan.h"
#include "OpcLibrary.h"
#include "PlcSimulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int aquecimento = 20; // boxes of each left out of the figures
constexpr int caixas = 300;     // boxes of each measured
constexpr int bloco = 10;       // boxes in a turn

struct Figuras
{
    double mediana = 0, p90 = 0;
};

Figuras figuras(std::vector<double> tempos)
{
    std::sort(tempos.begin(), tempos.end());
    if (tempos.empty())
        return {};
    return {tempos[tempos.size() / 2], tempos[tempos.size() * 9 / 10]};
}

// The box's 32 characters: a pre-label number that differs from box to box.
QString caixa(int i)
{
    return QStringLiteral("%1R1002%20300g").arg(i, 18, 10, QChar('0'));
}

// The bare handshake of one box, in milliseconds; negative when the PLC failed it.
double handshake(OpcLibrary &opc, int32_t conexao, int32_t grupo, int32_t dsr, int32_t dtr,
                 const QList<int32_t> &dados)
{
    QElapsedTimer relogio;
    relogio.start();
    if (!opc.WriteOPCItem(conexao, grupo, dsr, "1"))
        return -1;
    QString valor;
    do {
        if (!opc.ReadOPCItem(conexao, grupo, dtr, valor))
            return -1;
    } while (valor != QLatin1String("1"));
    QStringList palavras;
    if (!opc.ReadOPCItems(conexao, grupo, dados, palavras) ||
        !opc.WriteOPCItem(conexao, grupo, dsr, "0") || !opc.WriteOPCItem(conexao, grupo, dtr, "0"))
        return -1;
    return double(relogio.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString pasta = QCoreApplication::applicationDirPath();
    constexpr int total = 2 * (aquecimento + caixas);

    QStringList todas;
    for (int i = 0; i < total; ++i)
        todas << caixa(i + 1);
    PlcSimulator plc(todas);
    if (!plc.started()) {
        std::fprintf(stderr, "the PLC simulator did not start: %s\n", qPrintable(plc.errors()));
        return 1;
    }

    // the bare handshake's session
    OpcLibrary opc(pasta);
    const int32_t conexao = opc.ConnectOPC(QString::fromLatin1(plc.endpoint()));
    const int32_t grupo = opc.AddOPCGroup(conexao);
    const int32_t dsr = opc.AddOPCItem(conexao, grupo, plc.tag("DSR"));
    const int32_t dtr = opc.AddOPCItem(conexao, grupo, plc.tag("DTR"));
    QList<int32_t> dados;
    for (int i = 0; i < 32; ++i)
        dados << opc.AddOPCItem(conexao, grupo, plc.tag(QStringLiteral("Data[%1]").arg(i)));
    if (conexao == -1 || dsr == -1 || dtr == -1 || dados.contains(-1)) {
        std::fprintf(stderr, "the PLC's tags were not found\n");
        return 1;
    }

    // the station's read step, with a session of its own
    LeituraAsuan::Inicio inicio;
    inicio.pastaBiblioteca = pasta;
    inicio.leTags = [&] {
        return LeituraAsuan::Tags{QString::fromLatin1(plc.endpoint()), plc.tag("DTR"),
                                  plc.tag("Data"), plc.tag("DSR")};
    };
    QString anterior;
    LeituraAsuan leitura(
        inicio, [] { return false; }, [&] { return anterior; },
        [](const QString &) {}); // the monitor log is the screen's: not measured
    if (!leitura.falhaInicio().isEmpty()) {
        std::fprintf(stderr, "the read step did not start: %s\n",
                     qPrintable(leitura.falhaInicio()));
        return 1;
    }

    // Blocks of boxes taken in turn by the two, so that both meet the same load of the
    // machine; the PLC numbers its boxes in the order taken.
    std::vector<double> periodosBase, periodosEstacao;
    std::vector<bool> daEstacao; // per box, in the PLC's order
    QElapsedTimer relogio;
    relogio.start();
    for (int n = 0; n < total; ++n) {
        const bool estacao = (n / bloco) % 2 == 1;
        const bool conta = n >= 2 * aquecimento;
        daEstacao.push_back(estacao);
        if (!estacao) {
            const double ms = handshake(opc, conexao, grupo, dsr, dtr, dados);
            if (ms < 0) {
                std::fprintf(stderr, "the bare handshake failed at box %d\n", n + 1);
                return 1;
            }
            if (conta)
                periodosBase.push_back(ms);
            continue;
        }
        QString vERRO;
        int linha = 0;
        const qint64 inicioCaixa = relogio.nsecsElapsed();
        anterior = leitura.LeituraCaixa(vERRO, linha);
        if (anterior.isEmpty() || !vERRO.isEmpty()) {
            std::fprintf(stderr, "the read step failed at box %d: %s\n", n + 1, qPrintable(vERRO));
            return 1;
        }
        if (conta)
            periodosEstacao.push_back(double(relogio.nsecsElapsed() - inicioCaixa) / 1e6);
    }
    leitura.fechaLinks();
    opc.DisconnectOPC(conexao);

    if (!plc.waitForLine(QStringLiteral("taken %1 ").arg(total))) {
        std::fprintf(stderr, "the PLC did not see every box taken\n");
        return 1;
    }
    const QList<double> tomadas = plc.takenTimes();
    std::vector<double> tomadasBase, tomadasEstacao;
    for (int n = 2 * aquecimento; n < total && n < tomadas.size(); ++n)
        (daEstacao[size_t(n)] ? tomadasEstacao : tomadasBase).push_back(tomadas[n]);

    const Figuras base = figuras(tomadasBase), estacao = figuras(tomadasEstacao);
    const Figuras cicloBase = figuras(periodosBase), cicloEstacao = figuras(periodosEstacao);
    std::printf("PLC box latency, data-ready raised to cleared, as the simulator times it "
                "(%zu and %zu boxes, in turns of %d):\n",
                tomadasBase.size(), tomadasEstacao.size(), bloco);
    std::printf("  bare handshake      median %7.3f ms  p90 %7.3f ms\n", base.mediana, base.p90);
    std::printf("  station read step   median %7.3f ms  p90 %7.3f ms  (%.2fx the handshake)\n",
                estacao.mediana, estacao.p90, estacao.mediana / base.mediana);
    std::printf("Time per box as the client sees it (ready raised to acknowledged):\n");
    std::printf("  bare handshake      median %7.3f ms  p90 %7.3f ms\n", cicloBase.mediana,
                cicloBase.p90);
    std::printf("  station read step   median %7.3f ms  p90 %7.3f ms  (%.2fx the handshake)\n",
                cicloEstacao.mediana, cicloEstacao.p90, cicloEstacao.mediana / cicloBase.mediana);

    benchFigure("PLC box latency, station read step", "median, data-ready raised to cleared",
                "%.2f ms", estacao.mediana);
    benchFigure("PLC box latency, bare handshake", "median, the simulator's own handshake time",
                "%.2f ms", base.mediana);
    benchFigure("PLC box latency, station / handshake", "ratio of the medians", "%.2fx",
                estacao.mediana / base.mediana);
    benchFigure("PLC time per box, station read step", "median, ready raised to acknowledged",
                "%.2f ms", cicloEstacao.mediana);
    return 0;
}
