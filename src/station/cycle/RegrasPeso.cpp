// Tare, limits and the weight and piece checks of one box.
#include "CicloCaixa.h"

#include "ConsultasThread.h"
#include "ErrosProducao.h"

#include <cmath>
#include <stdexcept>

using namespace CicloSupport;
using namespace ErrosProducao;

// Converts the two-character piece field, so "05" gives 5. Empty or non-numeric text throws
// instead of counting as 0, which would pass for a real count in the checks, the box row and the
// label.
int CicloCaixa::quantidadePecas() const
{
    bool ok = false;
    const int pecas = FPecas.trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error("'" + FPecas.toStdString() +
                                 "' não é um valor inteiro válido (peças)");
    return pecas;
}

// Computes p_tara, which ValidaPesoPecas subtracts from the gross weight. All parts are zeroed
// first, so a box without details does not inherit the tare of the box before it.
void CicloCaixa::CalculaTara()
{
    p_pesoCarretilha = 0;
    p_pesoGancheira = 0;
    peso_embalagem_externa = 0;
    tara_embalagem = 0;
    taraAgregada = 0;
    peso_embalagem_agregado = 0;
    p_tara = 0;
    m_deducaoPlastica = 0;

    Query &tara = m_q->Q_Tara;
    tara.close();
    if (m_detalhes.isEmpty())
        return;

    if (!FPecas.isEmpty() && FPecas != QLatin1String("0"))
        m_qtdPecasTara = quantidadePecas();
    // The packaging of a product for an item and a piece count: read once per run.
    const Record linha = m_q->umaVezPorExecucao(
        tara,
        {{"p_qtd_pc", m_qtdPecasTara, ParamType::Integer},
         {"codigo_produto", m_detalhes.value(QStringLiteral("CODIGO_PRODUTO")), ParamType::String},
         {"id_item_tabela_pcp", m_ordem.value(QStringLiteral("ID_ITEM_TABELA_PCP")),
          ParamType::Float}});

    vUtilizaEmbalagemPlastica =
        int(numero(linha.value(QStringLiteral("UTILIZA_EMBALAGEM_PLASTICA"))));
    peso_embalagem_externa = numero(linha.value(QStringLiteral("PESO_EMBALAGEM")));
    tara_embalagem = numero(linha.value(QStringLiteral("TARA_EMBALAGEM")));
    if (vUtilizaEmbalagemPlastica == 1) {
        // On the scale the wrap replaces the box.
        peso_embalagem_agregado = numero(linha.value(QStringLiteral("PESO_EMBALAGEM_PLASTICA")));
        // PreencheEtiquetaCaixa adds this to the net weight to print the gross weight, so the
        // label shows the box and not the wrap.
        taraAgregada = peso_embalagem_externa;
        // With a box of 0.5, a wrap of 0.1 and a total tare of 0.8, the deduction is 0.4 and
        // p_tara becomes 0.4: the box's weight is taken out and the wrap's stays in.
        m_deducaoPlastica = peso_embalagem_externa - peso_embalagem_agregado;
    }
    // A programmed tare above 0 replaces the product's total tare, and the plastic deduction
    // applies to either.
    const double taraPrograma = numero(linha.value(QStringLiteral("TARA_EMBALAGEM_PRG")));
    const double taraBase =
        taraPrograma > 0 ? taraPrograma : numero(linha.value(QStringLiteral("TARA_TOTAL")));
    p_tara = taraBase - m_deducaoPlastica;

    // Only "CCO" products add these two weights. For each, the product's own value wins when above
    // 0, otherwise the company parameter is used.
    if (m_detalhes.value(QStringLiteral("TIPO_CLASSIFICACAO")).toString() == QLatin1String("CCO")) {
        const Record parametros = parametrosAtuais();
        const double carretilhaProduto =
            numero(m_detalhes.value(QStringLiteral("TARA_CARRETILHA")));
        p_pesoCarretilha = carretilhaProduto > 0
                               ? carretilhaProduto
                               : numero(parametros.value(QStringLiteral("TARA_CARRETILHA")));
        if (numero(m_detalhes.value(QStringLiteral("UTILIZA_GANCHEIRA"))) == 1) {
            const double gancheiraProduto =
                numero(m_detalhes.value(QStringLiteral("TARA_GANCHEIRA")));
            p_pesoGancheira = gancheiraProduto > 0
                                  ? gancheiraProduto
                                  : numero(parametros.value(QStringLiteral("TARA_GANCHEIRA")));
        }
    }
    p_tara = p_tara + p_pesoCarretilha + p_pesoGancheira;
}

// Sets the bounds ValidaPesoPecas checks. A weight limit that is not above 0 is derived from
// PESO_BRUTO: with 10 and no limits the range is 7 to 17, and with only a maximum of 12 it is 7 to
// 12.
void CicloCaixa::DerivaLimites()
{
    const double pesoBruto = numero(m_detalhes.value(QStringLiteral("PESO_BRUTO")));
    const double maximo = numero(m_detalhes.value(QStringLiteral("LIMITE_MAXIMO_PESO")));
    const double minimo = numero(m_detalhes.value(QStringLiteral("LIMITE_MINIMO_PESO")));
    peso_maximo = maximo > 0 ? maximo : pesoBruto * 1.7;
    peso_minimo = minimo > 0 ? minimo : pesoBruto * 0.7;
    // Piece bounds have no such fallback: a stored maximum of 0 refuses a box of one piece or
    // more.
    peca_minima = numero(m_detalhes.value(QStringLiteral("QTD_MINIMA_PECAS")));
    peca_maxima = numero(m_detalhes.value(QStringLiteral("QTD_MAXIMA_PECAS")));
}

// Checks pieces, then weight, then the pieces left for the item, and stops at the first error. It
// also turns Peso_Gravar from gross into the net weight that is recorded.
void CicloCaixa::ValidaPesoPecas()
{
    if (!vERRO.isEmpty() || m_leituraJaGravada)
        return;
    // Without the product's details the limits are the previous box's: recording refuses
    // the box instead.
    if (m_detalhes.isEmpty())
        return;

    const int pecas = quantidadePecas();
    if (pecas < peca_minima) {
        vERRO = ERROR_0011;
        return;
    }
    if (pecas > peca_maxima) {
        vERRO = ERROR_0012;
        return;
    }

    // Kept to the microgram so that a weight on a bound is not lost to binary fractions.
    Peso_Gravar = std::round((m_pesoBruto - p_tara) * 1e6) / 1e6;

    if (numero(m_detalhes.value(QStringLiteral("PERMITE_PESO_PADRAO"))) == 1 &&
        m_detalhes.value(QStringLiteral("TIPO_PESO_PADRAO")).toString() == QLatin1String("V")) {
        // With a standard of 20 and a variation of 0.5 each way, a net weight of 20.3 lies within
        // 19.5 to 20.5: 20 is recorded and 20.3 is kept in vPesoPadraoReal. A weight of 19.4 gives
        // ERROR_0015. The ordinary weight limits are not applied in this branch.
        const double padrao = numero(m_detalhes.value(QStringLiteral("PESO_LIQUIDO")));
        vPesoPadraoReal = Peso_Gravar;
        pesopadraoMinimo =
            padrao - numero(m_detalhes.value(QStringLiteral("VARIACAO_PESO_PADRAO_MINIMO")));
        pesopadraoMaximo =
            padrao + numero(m_detalhes.value(QStringLiteral("VARIACAO_PESO_PADRAO_MAXIMO")));
        if (pesopadraoMinimo <= Peso_Gravar && Peso_Gravar <= pesopadraoMaximo)
            Peso_Gravar = padrao;
        else
            vERRO = ERROR_0015;
    } else if (Peso_Gravar < peso_minimo) {
        vERRO = ERROR_0008;
    } else if (Peso_Gravar > peso_maximo) {
        vERRO = ERROR_0009;
    }
    if (!vERRO.isEmpty())
        return;

    const QString codigo = FCodigoProduto.trimmed();
    // Runs only when CalculaControlePecas set the flag for this box. A count equal to what remains
    // is accepted; one piece more gives ERROR_0017.
    if (!codigo.isEmpty() && utilizaControlePC) {
        Query &restante = m_q->Q_ValidarEtiqueta;
        restante.bind(QStringLiteral("ID_ITEM_TABELA_PCP"),
                      m_detalhes.value(QStringLiteral("ID_ITEM_TABELA_PCP")), ParamType::Float);
        restante.bind(QStringLiteral("CODIGO_PRODUTO"), codigo, ParamType::String);
        restante.open();
        const Record linha = primeiraLinha(restante);
        restante.close();
        if (pecas > numero(linha.value(QStringLiteral("QUANTIDADE_PC_RESTANTE"))))
            vERRO = ERROR_0017;
    }
}
