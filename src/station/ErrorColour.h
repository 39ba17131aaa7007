#pragma once

#include "Variant.h"

#include <QColor>
#include <optional>

// Row colours of the production list, the same as the legend swatches under it.
inline const QColor kCorCaixaJaUtilizada{255, 255, 128}; // pnERROR_0005
inline const QColor kCorErrosGerais{255, 117, 117};      // pnERROR_9999

// The error code carried by a row's message: characters 7 to 10 of the trimmed text read
// as an integer, when the text holds "ERROR" anywhere; 0 otherwise, and 0 when those
// characters are not an integer.
int errorCodeOfMessage(const QString &mensagem);

// Background of a row by its message: code 5 in the "Caixa já utilizada" colour, codes 1
// to 4 and 6 to 9999 in the general error colour, anything else (null included) none.
std::optional<QColor> errorColourForMessage(const Variant &mensagem);
