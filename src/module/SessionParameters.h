#pragma once

#include "Variant.h"

#include <QList>
#include <QString>

// One row of the hand-over table as the host wrote it.
struct HandOverRow
{
    QString name;
    Variant cValue;
    Variant nValue;
};

// The host's session parameters from the hand-over table (rows whose name begins with
// "*BDE*", in n_value order), as "key=value" lines each ended by CR LF. The rows read
// are deleted: each hand-over is consumed once. With `rows`, the rows read are given
// there too, as they were.
QString LeParametrosSessao(QList<HandOverRow> *rows = nullptr);

// The user's language from a parameter value: 1 when missing or not an integer.
int LanguageFromParameter(const QString &value);
