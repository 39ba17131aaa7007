// An "Aplipack" controller's bytes cut at random points, with silences between some pieces:
// the framer never crashes, never keeps more than its cap, every message it gives has the
// shape it promises, and without silences the messages do not depend on where TCP cut.
#include "AplipackFramer.h"

#include <algorithm>
#include <cstdlib>

namespace {

void verifica(const QStringList &messages, bool porFimDeLinha)
{
    for (const QString &m : messages) {
        if (m.isEmpty() || m != m.trimmed() || m.contains(u'\r') || m.contains(u'\n') ||
            m.size() > AplipackFramer::tamanhoMaximo)
            std::abort();
        // without line ends a message is at most the layout's positions
        if (!porFimDeLinha && m.size() > AplipackFramer::posicoesLayout)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // a few messages and a line over the cap are enough; longer inputs only slow the run
    size = std::min<size_t>(size, 600);
    const char *bytes = reinterpret_cast<const char *>(data);
    const AplipackFramer::Log ignore = [](const QString &) {};

    AplipackFramer inteiro;
    const QStringList deUmaVez = inteiro.feed(QByteArrayView(bytes, qsizetype(size)), ignore);

    AplipackFramer cortado, comSilencios;
    QStringList emPedacos;
    size_t at = 0;
    while (at < size) {
        // the first byte of each piece says how long the piece is, and whether the
        // controller falls silent after it
        const size_t piece = std::min<size_t>(size - at, 1 + data[at] % 64);
        const bool silencio = data[at] & 0x40;
        const QByteArrayView pedaco(bytes + at, qsizetype(piece));

        const bool antes = cortado.porFimDeLinha();
        const QStringList parte = cortado.feed(pedaco, ignore);
        // a message closed by its size before any line end has at most 25 positions
        if (!antes && !cortado.porFimDeLinha())
            verifica(parte, false);
        verifica(parte, true);
        emPedacos += parte;

        const bool antesSilencio = comSilencios.porFimDeLinha();
        QStringList outra = comSilencios.feed(pedaco, ignore);
        if (silencio)
            outra += comSilencios.idle();
        verifica(outra, antesSilencio || comSilencios.porFimDeLinha());

        if (cortado.pending().size() > AplipackFramer::tamanhoMaximo ||
            comSilencios.pending().size() > AplipackFramer::tamanhoMaximo)
            std::abort();
        at += piece;
    }
    if (emPedacos != deUmaVez || cortado.pending() != inteiro.pending())
        std::abort();
    return 0;
}
