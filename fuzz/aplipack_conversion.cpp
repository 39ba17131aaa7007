// A controller message of any bytes: the conversion never crashes; it gives either the
// message itself with an error code, or a box reading of the cycle's layout that carries
// the message's product code, the pre-label found and the weight in grams.
#include "Digits.h"
#include "LeituraAplipack.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // the first two bytes choose what the plant answers: a pre-label or none, its id's size,
    // whether its line may be run
    const uint8_t planta = data[0], idBits = data[1];
    const QString mensagem =
        QString::fromLatin1(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));

    qlonglong id = 0;
    switch (idBits % 4) {
    case 0:
        id = 987;
        break;
    case 1:
        id = 9'999'999'999LL;
        break;
    case 2:
        id = 10'000'000'000LL;
        break; // too long for the reading
    default:
        id = -idBits;
        break;
    }
    LeituraAplipack::Consultas consultas;
    consultas.preEtiqueta =
        [&](const QString &idAlfa) -> std::optional<LeituraAplipack::PreEtiqueta> {
        if (idAlfa.isEmpty() || idAlfa.size() > 7 || idAlfa != idAlfa.trimmed())
            std::abort(); // the id is the trimmed positions 3-9
        if (planta & 1)
            return std::nullopt;
        return LeituraAplipack::PreEtiqueta{id, int(planta >> 1)};
    };
    consultas.linhaProducao = [&](int) { return (planta & 2) != 0; };

    QString vERRO;
    int vLinhaProducao = 0;
    const QString lida =
        LeituraAplipack::converteMensagem(mensagem, consultas, vERRO, vLinhaProducao);

    if (!vERRO.isEmpty()) {
        if (lida != mensagem || !vERRO.startsWith(QLatin1String("ERROR_")))
            std::abort();
        return 0;
    }
    if (mensagem.contains(QLatin1String("NO LEIDO")))
        std::abort();
    // product (9 digits), pre-label (10), "R1", the three characters, "%", grams, "g"
    if (lida.size() < 27 || !isAsciiDigits(QStringView(lida).left(19)) ||
        QStringView(lida).mid(19, 2) != u"R1" || lida.at(24) != u'%' || !lida.endsWith(u'g') ||
        !isAsciiDigits(QStringView(lida).mid(25, lida.size() - 26)))
        std::abort();
    if (lida.left(9).toLongLong() != mensagem.mid(10, 6).trimmed().toLongLong() ||
        lida.mid(9, 10).toLongLong() != id || QStringView(lida).mid(21, 3) != mensagem.mid(16, 3))
        std::abort();
    return 0;
}
