// The labels of the cycle: the recorded box's label and the failed box's error label.
#include "CicloCaixa.h"

#include "ConsultasThread.h"
#include "DatabaseError.h"
#include "ErrosProducao.h"
#include "LayoutEtiqueta.h"
#include "PlantLocale.h"
#include "TGeraEtiquetaTesteira.h"
#include "U_KORVA.h"

#include <stdexcept>

using namespace CicloSupport;
using namespace ErrosProducao;

bool CicloCaixa::ImprimeEtiquetaCaixa(int quantidade, const QString &numeroCaixa,
                                      const QString &portaImpressora)
{
    if (FCodigoProduto.trimmed().isEmpty())
        return true;
    TEtiqueta etq;
    if (m_etiquetaDevida) {
        etq = *m_etiquetaDevida; // the request stored with the box, owed until printed
    } else {
        try {
            PreencheEtiquetaCaixa(quantidade, numeroCaixa, portaImpressora, etq);
        } catch (const std::exception &) {
            vERRO = ERROR_9992;
            return false;
        }
    }

    log(QStringLiteral("Inicio TGeraEtiquetaTesteira.CriarEtq(etq)"));
    try {
        v_gera_etiqueta = TGeraEtiquetaTesteira::CriarEtq(etq, false);
    } catch (const std::exception &) {
        v_gera_etiqueta = {}; // no job, nothing to wait for
    }
    log(QStringLiteral("Fim TGeraEtiquetaTesteira.CriarEtq(etq)"));
    v_gera_etiqueta.aguarda(sinalDeVida());
    return true;
}

void CicloCaixa::PreencheEtiquetaCaixa(int quantidade, const QString &numeroCaixa,
                                       const QString &portaImpressora, TEtiqueta &etq)
{
    etq.qtdEtiquetas = quantidade;
    etq.numeroCaixa = numeroCaixa;
    etq.usaSpoolImpressora = false;
    etq.codigoFabricaCodBar = m_linha.value(QStringLiteral("CODIGO_FABRICA")).toString();
    etq.dataProducao = data_producao.toDateTime();
    etq.dataImpressa = p_data;
    bool ok = false;
    etq.numeroLote = plantLocale().toDouble(numero_lote.trimmed(), &ok);
    if (!ok)
        etq.numeroLote = 0;
    etq.pesoLiquido = Peso_Gravar;
    etq.pesoBruto = Peso_Gravar + taraAgregada;
    etq.idIdioma = idioma != 0 ? Variant(double(idioma)) : Variant(idioma_padrao);
    etq.portaImpressora = portaImpressora;
    etq.taraEmbalagem = tara_embalagem;
    etq.taraCaixa = peso_embalagem_externa;
    etq.idLinhaProducao = vLinhaProducao;
    if (vEmpresaLinha != 0)
        etq.empresaDaLinha = vEmpresaLinha;
    // the expiry date the box was recorded with; without one the label cannot be made
    if (data_Validade.isNull())
        throw std::runtime_error("produto sem validade");
    etq.dataValidade = data_Validade.toDateTime();
    const Variant abate = m_detalhes.value(QStringLiteral("DATA_ABATE"));
    if (Operacao != QLatin1String("RE") && Origem != QLatin1String("T") && !abate.isNull())
        etq.dataAbate = abate;
    etq.idTabelaPcp = m_detalhes.value(QStringLiteral("ID_TABELA_PCP"));
    etq.idItemTabelaPcp = m_detalhes.value(QStringLiteral("ID_ITEM_TABELA_PCP"));
    etq.sequencialProduto = numero(m_detalhes.value(QStringLiteral("SEQUENCIAL_PRODUTO")));
    etq.codigoProduto = m_detalhes.value(QStringLiteral("CODIGO_PRODUTO")).toString();
    etq.qtdPC = quantidadePecas();
    etq.origemLayout = TEtiqueta::OrigemLayout{Operacao, LayoutDeReprocesso()};
    etq.idLayoutImpressao = EscolheLayoutEtiqueta();
}

void CicloCaixa::RegistraEtiquetaDevida()
{
    m_etiquetaDevida.reset();
    // a box the lot's rules turned into an error (a sample) has no box row and no label
    if (!m_ctx.portaEtiquetaDevida || !m_loteEntradaGravado || FCodigoProduto.trimmed().isEmpty())
        return;
    TEtiqueta etq;
    try {
        PreencheEtiquetaCaixa(1, numeroCaixaGerado, *m_ctx.portaEtiquetaDevida, etq);
    } catch (const DatabaseError &) {
        throw; // the transaction is lost with it: the box is not recorded
    } catch (const std::exception &) {
        return; // a request that cannot be prepared is ERROR_9992 when the label is printed
    }
    etq.idEtiquetaDevida = vIdLoteEntrada;
    EtiquetaDevida::registra(m_q->Q_RegistraEtiquetaDevida, m_ctx.estacao, etq);
    m_etiquetaDevida = etq;
}

double CicloCaixa::EscolheLayoutEtiqueta()
{
    const Variant produto =
        m_detalhes.isEmpty() ? Variant() : m_detalhes.value(QStringLiteral("CODIGO_PRODUTO"));
    const Variant tabela =
        m_detalhes.isEmpty() ? Variant() : m_detalhes.value(QStringLiteral("ID_TABELA_PCP"));
    return LayoutEtiqueta::escolhe(m_q->Q_Layout_Ordem, m_q->Q_Layout, Operacao, produto, tabela,
                                   LayoutDeReprocesso());
}

bool CicloCaixa::LayoutDeReprocesso()
{
    return Operacao == QLatin1String("RP") &&
           numero(parametrosAtuais().value(QStringLiteral("INFORMAR_LAYOUT_REPROCESSO"))) == 1;
}

bool CicloCaixa::ImpressaoErro(int quantidade, const QString &numero, double idioma,
                               const QString &portaImpressora)
{
    try {
        // the line of the box; before any box, the line the station was started on
        const Record &linha = m_linha.isEmpty() ? m_ctx.linhaSelecionada : m_linha;
        TEtiqueta etq;
        etq.usaSpoolImpressora = true;
        etq.portaImpressora = portaImpressora.trimmed();
        etq.idLayoutImpressao =
            CicloSupport::numero(linha.value(QStringLiteral("ID_LAYOUT_PRE_ETQ_ERRO")));
        etq.codigoEmpresa = EmpresaAtual();
        etq.idIdioma = idioma != 0 ? idioma : 14.0;
        etq.qtdEtiquetas = quantidade;
        etq.numeroCaixa = numero;
        etq.dataBaseName = QStringLiteral("data_base");
        const EtiquetaEmAndamento job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
        if (!job.iniciada())
            return false;
        job.aguarda(sinalDeVida());
        return true;
    } catch (...) {
        return false;
    }
}
