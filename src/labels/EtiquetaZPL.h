#pragma once

#include "KorvaError.h"
#include "TParametrosEtiqueta.h"
#include "Variant.h"

#include <QString>
#include <QStringList>
#include <functional>

// A layout that cannot make a label whatever the printer does (not found, a field of its
// own empty, a parameter no request offers): its labels are not owed.
class LayoutInvalido : public KorvaError
{
public:
    using KorvaError::KorvaError;
};

// A layout id as operators read it in messages: a number with no fixed decimals.
QString textoLayout(double idLayout);

// One label of a ZPL program for one row (ModeloZPL: the markers, and values that print as
// text whatever they hold).
QString substituiMarcadores(const QString &modelo, const QStringList &colunas,
                            const QStringList &valores);

// Prints a ZPL layout: the layout's SQL (or `sqlFixa` when not empty) runs with the
// parameters bound, and each row sends one copy of the program of `resolucao` ("1" 203,
// "2" 300, "3" 600 dpi; empty: the station's) with its markers replaced, to `porta`.
// True once every row is sent; any failure throws KorvaError with the operator's text.
// `aoEnviar` runs as soon as the printer route has taken a row, before the layout's use
// is stamped.
// `lido`: the layout's row as the caller already read it (its SQL and programs), not read again.
struct LayoutZPL
{
    QString sql, zpl203, zpl300, zpl600;
};
bool ImprimeLayoutZPL(const TParametrosEtiquetaList &parametros, const QString &porta,
                      const QString &sqlFixa, double idLayout, const QString &resolucao,
                      const std::function<void()> &aoEnviar = {}, const LayoutZPL *lido = nullptr);

// Printer text to a port: "GENERIC" (any case) is a raw job on the first queue whose name
// holds "Generic"; "TSPRN" a text job on the current queue; anything else a device or file
// opened for writing. UTF-8, followed by CR LF. Blank text sends nothing. Throws
// KorvaError naming the step that failed.
void EnviaTextoImpressora(const QString &texto, const QString &porta);

// A raw job of `texto` (as UTF-8) on the first installed queue whose name holds
// `fragmento` (any case), which becomes the current queue; on the current queue when none
// does. Throws KorvaError when the queue does not take the job.
void EnviaSpoolRaw(const QString &fragmento, const QString &texto);
