// A scale's bytes under any frame layout: the TCP framer never keeps more than it promises
// and gives frames of the layout's length; the parser always leaves a finite weight equal to
// its previous weight, whatever the frame holds.
#include "TBalanca.h"

#include <cmath>
#include <cstdlib>

namespace {

qint16 le16(const uint8_t *data)
{
    return qint16(quint16(data[0]) | quint16(data[1]) << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t cabecalho = 14; // the layout, then the stream
    if (size < cabecalho)
        return 0;
    TBalanca balanca;
    balanca.PosicaoInicioPeso = le16(data);
    balanca.TamanhoPeso = le16(data + 2);
    balanca.CasasDecimaisPeso = le16(data + 4);
    // frame lengths past a few hundred characters only make the fuzzer slow
    balanca.TamanhoBuffer = qint16(le16(data + 6) % 300);
    balanca.PosicaoCaracterEstabilizacao = le16(data + 8);
    balanca.CaracterInicioString = data[10] % 4 == 0 ? data[11] : 2;
    balanca.UtilizaEstabilizacaoBalanca = data[12] & 1;
    balanca.UtilizaProtocoloPrt1 = data[12] & 2;
    balanca.QuantidadeVerificacoesPeso = data[12] >> 4;
    balanca.CaracterPesoEstavel = QString(QChar(data[13]));
    const qsizetype n = balanca.TamanhoBuffer > 0 ? balanca.TamanhoBuffer : 25;

    size_t at = cabecalho;
    while (at < size) {
        const size_t pedaco = std::min<size_t>(size - at, 1 + data[at] % 48);
        const QString texto =
            QString::fromLatin1(reinterpret_cast<const char *>(data) + at, qsizetype(pedaco));
        at += pedaco;

        const std::optional<QString> quadro = balanca.geraStringLeitura(texto);
        if (!quadro) {
            if (balanca.StringSerial().size() >= n)
                std::abort();
        } else if (!quadro->isEmpty() && quadro->size() != n) {
            std::abort();
        } else if (balanca.StringSerial().size() > TBalanca::tamanhoMaximoBuffer) {
            std::abort();
        }

        for (const QString &s : {texto, quadro.value_or(QString())}) {
            balanca.processarString(s);
            if (!std::isfinite(balanca.Peso()) || balanca.Peso() != balanca.PesoAnterior() ||
                balanca.QuantidadeVezesPesoVerificado() < 0)
                std::abort();
        }
    }
    return 0;
}
