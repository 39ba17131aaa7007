#pragma once

#include "Variant.h"

#include <QDateTime>
#include <QString>
#include <optional>

// A label request. The requester fills a local copy (every field starts empty, zero or
// unassigned) and the label job copies it; the job then works on its own copy only.
struct TEtiqueta
{
    int iteracaoEtiquetas = 0;       // label the job is working on, from 1; kept by the job
    bool usaSpoolImpressora = false; // spool switch; off: the job takes the label lock
    int qtdEtiquetas = 0;            // 0 or less means 1
    double sequencialProduto = 0;
    QString codigoProduto;
    QString portaImpressora;
    int qtdPC = 0;
    double taraEmbalagem = 0, taraCaixa = 0; // kg
    double pesoLiquido = 0, pesoBruto = 0;   // kg
    QDateTime dataProducao, dataImpressa, dataValidade;
    Variant dataAbate;
    QString numeroCaixa; // "ISENTO" exempts the label from numbering
    double numeroLote = 0;
    Variant idTabelaPcp, idItemTabelaPcp;
    QString cracha;
    Variant idCarcacaPesagem;
    Variant idLoteEntrada;
    int banda = 0;
    double idLinhaProducao = 0;
    Variant empresaDaLinha; // the company of idLinhaProducao, when the request knows it
    Variant codigoEmpresa;
    Variant idIdioma;
    double idLayoutImpressao = 0;
    // What the box's layout was chosen from, kept so a reprint chooses it again from the order
    // and material as they are then: the box's operation (TIPO_PROCESSO of its line) and
    // whether its order item's reprocessing layout applied. Unset: a request stored before
    // these were kept; its reprint keeps idLayoutImpressao.
    struct OrigemLayout
    {
        QString operacao;
        bool reprocesso = false;
    };
    std::optional<OrigemLayout> origemLayout;
    QString codigoFabricaCodBar; // box numbering overwrites it
    QString sqlFixaImpressao;    // replaces the layout's own SQL when not empty
    Variant codigoCliente, codigoProdutoSimilar, sequencialProdutoSimilar, idPallet, idGancheira;
    QString rastreabilidade;
    QString dataBaseName;        // empty: "data_base"
    double idEtiquetaDevida = 0; // the box whose owed label this is (EtiquetaDevida); 0: none
};
