/*
 * Takes the error code out of a row's message and maps it to the row's background, with none for
 * null.
 */
#include "ErrorColour.h"

namespace {

// An optional sign followed by decimal digits, nothing else.
int toIntegerOrZero(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return 0;
    return value;
}

} // namespace

int errorCodeOfMessage(const QString &mensagem)
{
    const QString texto = mensagem.trimmed();
    if (!texto.contains(QLatin1String("ERROR")))
        return 0;
    // For "ERROR_0005" this takes "0005", which gives 5. toInt() alone would accept spaces around
    // the digits, so the helper refuses them.
    return toIntegerOrZero(texto.mid(6, 4));
}

std::optional<QColor> errorColourForMessage(const Variant &mensagem)
{
    if (mensagem.isNull())
        return std::nullopt;
    const int codigo = errorCodeOfMessage(mensagem.toString());
    if (codigo == 5)
        return kCorCaixaJaUtilizada;
    if ((codigo >= 1 && codigo <= 4) || (codigo >= 6 && codigo <= 9999))
        return kCorErrosGerais;
    return std::nullopt;
}
