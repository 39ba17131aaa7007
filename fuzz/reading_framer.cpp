// Controller bytes cut at random points: the framer never crashes, never keeps more than
// its cap, and every reading it gives has the shape it promises.
#include "ReadingFramer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReadingFramer framer;
    const ReadingFramer::Log ignore = [](const QString &) {};
    constexpr qsizetype antesDoPeso = ReadingFramer::tamanhoCabecalho + 1;
    size_t at = 0;
    while (at < size) {
        // the first byte of each piece says how long the piece is
        const size_t piece = std::min<size_t>(size - at, 1 + data[at] % 64);
        const QStringList readings =
            framer.feed(QByteArrayView(reinterpret_cast<const char *>(data) + at, piece), ignore);
        for (const QString &reading : readings) {
            // header and separator, then the first "g" after them ends it; no line end
            if (reading.size() > ReadingFramer::tamanhoMaximo || reading.size() < antesDoPeso + 1 ||
                !reading.endsWith(u'g') ||
                reading.indexOf(u'g', antesDoPeso) != reading.size() - 1 ||
                reading.contains(u'\r') || reading.contains(u'\n') ||
                ReadingFramer::errosCabecalho(reading.left(ReadingFramer::tamanhoCabecalho)) >
                    ReadingFramer::maximoErrosCabecalho)
                std::abort();
        }
        if (framer.pending().size() > ReadingFramer::tamanhoMaximo)
            std::abort();
        at += piece;
    }
    return 0;
}
