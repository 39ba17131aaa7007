#pragma once

#include <QString>

// Why the station's printer setting cannot print a label, said when the station starts rather
// than at its first box; empty when it can. `temParametros`: the station has its parameter
// row; `porta`: its PORTA_IMPRESSORA_1 as it stands.
QString VerificaImpressora(bool temParametros, const QString &porta);

// Whether the route of a port that VerificaImpressora accepts reaches its printer now: the
// queue the route prints to takes jobs, the device is writable, the network printer accepts a
// connection (nothing is sent). Why not, or empty. For checks before a line is enabled: the
// station itself finds out at its first label.
QString AlcancaImpressora(const QString &porta);
