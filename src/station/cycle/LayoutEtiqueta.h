#pragma once

#include "TGeraEtiquetaTesteira.h"
#include "Variant.h"

#include <QString>

class Query;

// The layout of a box's label, chosen one way for the box being recorded (the cycle's
// EscolheLayoutEtiqueta) and for an owed label printed again later.
namespace LayoutEtiqueta {

// The order item's layout (its reprocessing layout when `reprocesso`), even inactive or empty,
// for any operation but "RE"; otherwise, or without an item, the material's when active;
// otherwise 0. `ordem` and `material` hold the cycle's Q_Layout_Ordem and Q_Layout.
double escolhe(Query &ordem, Query &material, const QString &operacao, const Variant &codigoProduto,
               const Variant &idTabelaPcp, bool reprocesso);

// An owed label printed again (EtiquetaDevida::reimprime) to `portaAtual`, with the layout
// its box takes now: chosen by `escolhe` from the order and material as they are.
EtiquetaEmAndamento reimprimeDevida(const QString &databaseName, double idLoteEntrada,
                                    const QString &estacao, const QString &portaAtual);

} // namespace LayoutEtiqueta
