#pragma once

#include <QString>

// Draws a new box number: the next value of KORVA_PCP.SQ_NUMERO_CAIXA in the company's
// picture (eight zero-filled digits without one), followed by the line's factory code as
// "000" when the company asks for it. Returns an empty text on any failure; the caller
// carries on with it.
//
// codigoFabrica receives the factory code read from the line; when that read fails it
// keeps what it held (the label job fills a label parameter from it).
QString GeraNumeroCaixa(double idLinhaProducao, const QString &databaseName, QString *codigoFabrica = nullptr);
