#pragma once

#include <QString>

// Why the station's printer setting cannot print a label, said when the station starts rather
// than at its first box; empty when it can. `temParametros`: the station has its parameter
// row; `porta`: its PORTA_IMPRESSORA_1 as it stands.
QString VerificaImpressora(bool temParametros, const QString &porta);
