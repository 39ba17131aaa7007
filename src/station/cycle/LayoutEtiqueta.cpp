/*
 * Chooses the layout of a box label with up to two queries, the order item's first and the
 * material's as the fallback, and reprints an owed label with a fresh choice. The caller supplies
 * the queries to the choice: the cycle passes its own, while the reprint builds a pair on the
 * given database inside its callback.
 */
#include "LayoutEtiqueta.h"

#include "ConsultasThread.h"
#include "EtiquetaDevida.h"

namespace LayoutEtiqueta {

using CicloSupport::numero;
using CicloSupport::primeiraLinha;

double escolhe(Query &ordem, Query &material, const QString &operacao, const Variant &codigoProduto,
               const Variant &idTabelaPcp, bool reprocesso)
{
    ordem.close();
    material.close();
    Record linhaOrdem;
    // For "RE" the order query is skipped, linhaOrdem stays empty and the choice falls through to
    // the material.
    if (operacao != QLatin1String("RE")) {
        ordem.bind(QStringLiteral("layout_reprocesso"),
                   reprocesso ? QStringLiteral("S") : QStringLiteral("N"), ParamType::String);
        ordem.bind(QStringLiteral("codigo_produto"), codigoProduto, ParamType::String);
        ordem.bind(QStringLiteral("id_tabela_pcp"), idTabelaPcp, ParamType::Float);
        ordem.open();
        linhaOrdem = primeiraLinha(ordem);
        ordem.close();
    }
    // the order item's layout, even inactive or empty; only the material's is checked
    if (!linhaOrdem.isEmpty())
        return numero(linhaOrdem.value(QStringLiteral("ID_LAYOUT_EXP")));
    material.bind(QStringLiteral("CODIGO_PRODUTO"), codigoProduto, ParamType::String);
    material.open();
    const Record linhaMaterial = primeiraLinha(material);
    material.close();
    if (numero(linhaMaterial.value(QStringLiteral("ATIVO"))) == 0)
        return 0;
    return numero(linhaMaterial.value(QStringLiteral("ID_LAYOUT_EXP")));
}

EtiquetaEmAndamento reimprimeDevida(const QString &databaseName, double idLoteEntrada,
                                    const QString &estacao, const QString &portaAtual)
{
    return EtiquetaDevida::reimprime(
        databaseName, idLoteEntrada, estacao, portaAtual, [&databaseName](const TEtiqueta &etq) {
            Query ordem(databaseName);
            ordem.setSql(QString::fromUtf8(CycleSql::Q_Layout_Ordem));
            Query material(databaseName);
            material.setSql(QString::fromUtf8(CycleSql::Q_Layout));
            // Operation and reprocessing flag come from the stored request, as
            // PreencheEtiquetaCaixa set them, so only the order and the material are read anew.
            return escolhe(ordem, material, etq.origemLayout->operacao,
                           etq.codigoProduto.isNull() ? Variant() : Variant(etq.codigoProduto),
                           etq.idTabelaPcp, etq.origemLayout->reprocesso);
        });
}

} // namespace LayoutEtiqueta
