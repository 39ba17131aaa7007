#pragma once

#include <QString>

// The digits of a text, in their order ("12.3 kg" gives "123").
QString SomenteNumeros(const QString &texto);

// A number written with the plant's format ("1.234,5"); `padrao` when it is not one.
double TextoParaNumero(const QString &texto, double padrao);
