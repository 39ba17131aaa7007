#pragma once

#include <QString>

// The host's session parameters from the hand-over table (rows whose name begins with
// "*BDE*", in n_value order), as "key=value" lines each ended by CR LF. The rows read
// are deleted: each hand-over is consumed once.
QString LeParametrosSessao();

// The user's language from a parameter value: 1 when missing or not an integer.
int LanguageFromParameter(const QString &value);
