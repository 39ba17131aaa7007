// Scale frames parsed per second, as the station takes them: a serial stream cut into
// packets by the packet splitter and parsed, and a TCP stream cut into frames by the parser's
// own framer and parsed. The stream arrives in blocks of 64 bytes (a port's or a socket's
// delivery); the frame is the demo scale's: STX, six digits of grams, ETX. Median of rounds.
#include "PacketSplitter.h"
#include "TBalanca.h"

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int frames = 200000;
constexpr int rounds = 7;
constexpr qsizetype bloco = 64;

QByteArray stream()
{
    QByteArray s;
    s.reserve(frames * 8);
    for (int i = 0; i < frames; ++i)
        s += "\x02" + QByteArray::number(1000 + i % 30000).rightJustified(6, '0') + "\x03";
    return s;
}

TBalanca parser(qint16 tamanhoBuffer)
{
    TBalanca b;
    b.PosicaoInicioPeso = 1;
    b.TamanhoPeso = 6;
    b.CasasDecimaisPeso = 3;
    b.TamanhoBuffer = tamanhoBuffer;
    b.CaracterInicioString = 2;
    b.QuantidadeVerificacoesPeso = 3;
    return b;
}

// Frames per second of one round; `parsed` counts the frames that came out whole.
double round(const std::function<int()> &run, int &parsed)
{
    const auto start = std::chrono::steady_clock::now();
    parsed = run();
    const std::chrono::duration<double> s = std::chrono::steady_clock::now() - start;
    return parsed / s.count();
}

void report(const char *name, const std::function<int()> &run)
{
    std::vector<double> rates;
    int parsed = 0;
    for (int i = 0; i < rounds; ++i)
        rates.push_back(round(run, parsed));
    std::sort(rates.begin(), rates.end());
    std::printf("%-28s %10.0f frames/s (median of %d rounds; min %.0f, max %.0f; %d frames "
                "a round)\n",
                name, rates[rates.size() / 2], rounds, rates.front(), rates.back(), parsed);
}

} // namespace

int main()
{
    const QByteArray bytes = stream();
    volatile double sink = 0;

    report("serial packets", [&] {
        PacketSplitter splitter(QStringLiteral("\x02"), QStringLiteral("\x03"));
        TBalanca b = parser(6);
        int n = 0;
        for (qsizetype at = 0; at < bytes.size(); at += bloco) {
            for (const QString &packet : splitter.feed(
                     QByteArrayView(bytes).sliced(at, std::min(bloco, bytes.size() - at)))) {
                b.processarString(packet);
                ++n;
            }
        }
        sink = sink + b.Peso();
        return n;
    });

    report("TCP stream", [&] {
        TBalanca b = parser(7);
        int n = 0;
        for (qsizetype at = 0; at < bytes.size(); at += bloco) {
            // the window hands the parser what arrived since its last pass
            std::optional<QString> frame =
                b.geraStringLeitura(QString::fromLatin1(bytes.mid(at, bloco)));
            while (frame && !frame->isEmpty()) {
                b.processarString(*frame);
                ++n;
                frame = b.geraStringLeitura(QString());
            }
        }
        sink = sink + b.Peso();
        return n;
    });
    return 0;
}
