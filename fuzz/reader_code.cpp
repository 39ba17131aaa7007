// A barcode reader's bytes cut at random points: the packet splitter never keeps more than
// its cap, no packet holds the stop string, and the code split gives a code of 25 characters
// with its pre-label at characters 10 to 19, or the 30-character code of a bad read.
#include "CodigoLeitor.h"
#include "PacketSplitter.h"

#include <cstdlib>

namespace {

const char *const inicios[] = {"", "\x02", "<<", "S"};
const char *const fins[] = {"\r", "", "\r\n", "\x03", ">>"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QString inicio = QString::fromLatin1(inicios[data[0] % 4]);
    const QString fim = QString::fromLatin1(fins[(data[0] >> 2) % 5]);
    PacketSplitter pacotes(inicio, fim);
    const qsizetype limite = PacketSplitter::tamanhoMaximo + inicio.size() + fim.size();

    size_t at = 1;
    while (at < size) {
        const size_t pedaco = std::min<size_t>(size - at, 1 + data[at] % 64);
        const QStringList lidos =
            pacotes.feed(QByteArrayView(reinterpret_cast<const char *>(data) + at, pedaco));
        at += pedaco;
        if (pacotes.pending().size() > limite)
            std::abort();
        for (const QString &lido : lidos) {
            if (lido.isEmpty() || (!fim.isEmpty() && lido.contains(fim)))
                std::abort();
            const CodigoLeitor c = separaCodigoLeitor(lido.trimmed());
            if (c.tamanhoValido) {
                if (c.codigo != lido.trimmed() || c.codigo.size() != CodigoLeitor::tamanho ||
                    c.idPreEtiqueta != c.codigo.mid(9, 10))
                    std::abort();
            } else if (c.codigo.size() != 30 || !c.idPreEtiqueta.isEmpty() || c.preEtiquetaLida()) {
                std::abort();
            }
        }
    }
    return 0;
}
