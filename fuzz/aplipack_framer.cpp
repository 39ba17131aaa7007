// An "Aplipack" controller's bytes cut at random points, with quiet gaps after some pieces:
// the framer never crashes, never keeps more than its cap, every message it gives has the
// shape it promises, without gaps the messages do not depend on where TCP cut, and cutting
// a stretch into messages neither loses nor adds a character.
#include "AplipackFramer.h"

#include <algorithm>
#include <cstdlib>

namespace {

void verifica(const QStringList &messages, qsizetype maximo = AplipackFramer::tamanhoMaximo)
{
    for (const QString &m : messages) {
        if (m.isEmpty() || m != m.trimmed() || m.contains(u'\r') || m.contains(u'\n') ||
            m.size() > maximo)
            std::abort();
    }
}

QString semBrancos(QString texto)
{
    texto.removeIf([](QChar c) { return c.isSpace(); });
    return texto;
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

        const QStringList parte = cortado.feed(pedaco, ignore);
        verifica(parte);
        emPedacos += parte;

        QStringList outra = comSilencios.feed(pedaco, ignore);
        if (silencio)
            outra += comSilencios.idle(ignore);
        verifica(outra);

        if (cortado.pending().size() > AplipackFramer::tamanhoMaximo ||
            comSilencios.pending().size() > AplipackFramer::tamanhoMaximo)
            std::abort();
        at += piece;
    }
    if (emPedacos != deUmaVez || cortado.pending() != inteiro.pending())
        std::abort();
    verifica(cortado.connectionEnded(ignore));
    if (cortado.stretchOpen())
        std::abort();

    // one stretch: its messages hold exactly its characters, blanks aside
    QString trecho = QString::fromLatin1(QByteArrayView(bytes, qsizetype(size)));
    trecho.removeIf([](QChar c) { return c == u'\r' || c == u'\n'; });
    const QStringList mensagens = AplipackFramer::separaMensagens(trecho);
    verifica(mensagens, trecho.size());
    if (semBrancos(mensagens.join(QString())) != semBrancos(trecho))
        std::abort();
    return 0;
}
