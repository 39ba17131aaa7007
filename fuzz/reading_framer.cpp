// Controller bytes cut at random points: the framer never crashes, never keeps more than
// its cap, and every reading it gives has the shape it promises.
#include "ReadingFramer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReadingFramer framer;
    const ReadingFramer::Log ignore = [](const QString &) {};
    size_t at = 0;
    while (at < size) {
        // the first byte of each piece says how long the piece is
        const size_t piece = std::min<size_t>(size - at, 1 + data[at] % 64);
        const QStringList readings = framer.feed(
            QByteArrayView(reinterpret_cast<const char *>(data) + at, piece), ignore);
        for (const QString &reading : readings) {
            if (reading.size() > ReadingFramer::tamanhoMaximo ||
                reading.size() < ReadingFramer::tamanhoCabecalho + 2 ||
                reading.at(ReadingFramer::tamanhoCabecalho) != u'%' || !reading.endsWith(u'g'))
                std::abort();
        }
        if (framer.pending().size() > ReadingFramer::tamanhoMaximo)
            std::abort();
        at += piece;
    }
    return 0;
}
