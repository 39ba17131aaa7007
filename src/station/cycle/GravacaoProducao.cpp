// Recording of a good box: box row, item completion, automated-production row, label.
#include "CicloCaixa.h"

#include "ConsultasThread.h"
#include "ErrosProducao.h"
#include "EtiquetaDevida.h"
#include "GeraNumeroCaixa.h"
#include "StationMetrics.h"
#include "Transaction.h"
#include "U_KORVA.h"

#include <stdexcept>

using namespace CicloSupport;
using namespace ErrosProducao;

// Runs the writes of a box in one transaction, in a fixed order: lot separation, box row with its
// dependants, then the owed label. FinalizaGravacao prints and answers afterwards, outside the
// transaction, so a printer failure cannot undo a recorded box.
void CicloCaixa::GravaCaixa()
{
    // A box already in error is left to the error path, and a repeated reading must not produce a
    // second row.
    if (!vERRO.isEmpty() || m_leituraJaGravada)
        return;
    // A box is recorded whole or not at all; its error or failure row comes after.
    try {
        Transaction caixa(Database::named(QStringLiteral("Data_Base")));
        // The lot's rules may still turn the box into an error here. GravaProducao then returns at
        // once, and the commit keeps only what the lot step wrote.
        GravaSeparacaoLote();
        GravaProducao();
        // Needs the id and the number that GravaProducao has just set. In the same transaction,
        // the label request exists exactly when its box does.
        RegistraEtiquetaDevida();
        caixa.commit();
        // Counted after the commit, so a box that was rolled back is not counted.
        StationMetrics::boxRecorded();
    } catch (...) {
        // FinalizaGravacao reads this flag: left true, it would print a label for a box that is
        // not in the database.
        m_loteEntradaGravado = false; // rolled back with the rest
        // the claim of its label outlives a rollback: let go of it, the transaction is over
        if (m_etiquetaDevida)
            EtiquetaDevida::soltaDepoisDeDesfeita(QStringLiteral("Data_Base"), vIdLoteEntrada);
        m_etiquetaDevida.reset();
        throw;
    }
}

// Inserts the box row, then the item completion and the automated-production row that refers to
// it. Throws when the product has no details, which makes GravaCaixa roll everything back.
void CicloCaixa::GravaProducao()
{
    if (!vERRO.isEmpty())
        return;
    if (m_detalhes.isEmpty())
        throw std::runtime_error("Produto " + FCodigoProduto.toStdString() +
                                 " sem detalhes para a origem " + Origem.toStdString());

    const Record parametros = parametrosAtuais();
    // The movement type is the company's, so its species is too: read once per run.
    if (!m_especieLida) {
        // The flag, not the value, marks the species as read, so a null answer is kept too and not
        // asked for again.
        m_especie =
            BuscaCampo(QStringLiteral("KORVA_MAT.TIPO_MOVIMENTACAO"),
                       QStringLiteral("CODIGO_ESPECIE"), QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"),
                       parametros.value(QStringLiteral("PRODUCAO")));
        m_especieLida = true;
    }
    const Variant especie = m_especie;

    log(QStringLiteral("Gerando Numero Caixa"));
    const QString numeroCaixa = m_numeracao.proxima(vLinhaProducao);
    // Kept in a member because the label is printed from it after the commit.
    numeroCaixaGerado = numeroCaixa;
    log(QStringLiteral("Gerado Numero Caixa:") + numeroCaixa);

    log(QStringLiteral("Gerando Lote Entrada"));
    Query &caixa = m_q->Q_InsereLoteEntrada;
    const QDateTime dataAbate = data_abate.toDateTime();
    caixa.bind(QStringLiteral("id_lote_entrada"), Variant(),
               ParamType::Float); // drawn by the insert
    // no number could be drawn: none is stored, rather than an empty text
    caixa.bind(QStringLiteral("numero_caixa"),
               numeroCaixa.isEmpty() ? Variant() : Variant(numeroCaixa), ParamType::String);
    caixa.bind(QStringLiteral("data_producao"), data_producao, ParamType::DateTime);
    caixa.bind(QStringLiteral("sequencial_produto"), FSequencialProduto, ParamType::String);
    caixa.bind(QStringLiteral("peso"), Peso_Gravar, ParamType::Float);
    caixa.bind(QStringLiteral("tipo_movimento"), parametros.value(QStringLiteral("PRODUCAO")),
               ParamType::Float);
    caixa.bind(QStringLiteral("especie_movimento"), especie, ParamType::String);
    caixa.bind(QStringLiteral("data_validade"), data_Validade, ParamType::DateTime);
    // Throws when the piece field is not a whole number, which abandons the whole recording.
    caixa.bind(QStringLiteral("quantidade"), quantidadePecas(), ParamType::Integer);
    caixa.bind(QStringLiteral("tara_total"), p_tara, ParamType::Float);
    caixa.bind(QStringLiteral("codigo_almoxarifado"), codigo_almoxarifado, ParamType::Float);
    caixa.bind(QStringLiteral("tara_embalagem"), tara_embalagem, ParamType::Float);
    caixa.bind(QStringLiteral("tara_caixa"), peso_embalagem_externa, ParamType::Float);
    caixa.bind(QStringLiteral("id_idioma"), idioma_padrao, ParamType::Float);
    caixa.bind(QStringLiteral("data_impressa"), data_impressa, ParamType::DateTime);
    caixa.bind(QStringLiteral("sexo"), sexo.isEmpty() ? Variant() : Variant(sexo),
               ParamType::String);
    caixa.bind(QStringLiteral("origem"), Origem, ParamType::String);
    caixa.bind(QStringLiteral("nome_terminal"), m_ctx.estacao, ParamType::String);
    caixa.bind(QStringLiteral("id_tabela_pcp"), numero_op, ParamType::String);
    caixa.bind(QStringLiteral("id_item_tabela_pcp"),
               m_detalhes.value(QStringLiteral("ID_ITEM_TABELA_PCP")), ParamType::Float);
    caixa.bind(QStringLiteral("id_parametro_lote"), parametro_lote, ParamType::Float);
    caixa.bind(QStringLiteral("id_linha_producao"), vLinhaProducao, ParamType::Integer);
    // A blank SIF is stored as null, since converting the empty text would store 0.
    const QString sif = parametros.value(QStringLiteral("SIF")).toString().trimmed();
    caixa.bind(QStringLiteral("codigo_sif"), sif.isEmpty() ? Variant() : Variant(sif.toDouble()),
               ParamType::Float);
    caixa.bind(QStringLiteral("id_ordem_venda"), m_detalhes.value(QStringLiteral("ID_ORDEM_VENDA")),
               ParamType::Float);
    caixa.bind(QStringLiteral("data_abate"), dataAbate.isValid() ? Variant(dataAbate) : Variant(),
               ParamType::DateTime);
    caixa.bind(QStringLiteral("peso_padrao_real"), vPesoPadraoReal, ParamType::Float);
    caixa.bind(QStringLiteral("id_processo"), vIdProcesso, ParamType::Float);
    // Opened as a query, not executed as a command, because the insert returns the id it drew in
    // its first column.
    caixa.open();
    vIdLoteEntrada = numero(caixa.value(0));
    caixa.close();
    // Set before the commit. It holds only if the transaction succeeds, and GravaCaixa takes it
    // back on any exception.
    m_loteEntradaGravado = true;
    log(QStringLiteral("Lote Entrada Gerado"));

    // Still inside the box's transaction: if a later step fails, the completion of the item is
    // undone with the box.
    VerificaQuantidadeProduzida();

    log(QStringLiteral("Gerando Producao Automatizada"));
    // The message column that otherwise holds an ERROR text gets a plain text here, and the row
    // points to the new box through its id.
    InsereProducaoAutomatica(QStringLiteral("Gerado Lote Entrada"), vLinhaProducao, numero_op,
                             vIdLoteEntrada);
    log(QStringLiteral("Producao Automatizada Gerado"));
}

// Prints, answers the controller and refreshes the screen, once GravaCaixa has ended. A box that
// was neither recorded now nor recognised as a repeated reading gets none of this.
void CicloCaixa::FinalizaGravacao()
{
    if (!m_loteEntradaGravado && !m_leituraJaGravada)
        return;
    // A box recorded before had its label then, unless that label is still owed: a second
    // one would be a second box's label.
    if (m_leituraJaGravada && m_loteReenviado > 0 && m_ctx.reimprimeEtiquetaDevida)
        m_ctx.reimprimeEtiquetaDevida(m_loteReenviado);
    if (m_loteEntradaGravado) {
        log(QStringLiteral("Entrando na Rotina Impressão"));
        // With no print callback set, the label counts as not printed and the box ends with
        // ERROR_9992.
        const bool impressa =
            m_ctx.imprimeEtiquetaCaixa ? m_ctx.imprimeEtiquetaCaixa(numeroCaixaGerado) : false;
        if (!impressa)
            vERRO = ERROR_9992; // the box stays recorded; an error row follows it
        log(QStringLiteral("Saiu da Rotina Impressão"));
    }

    // Sent even when the label failed, because the answer confirms the recording and not the
    // print. A repeated reading reaches this line too and so gets its answer again.
    if (vEsteira == QLatin1String("Torfresma") && m_ctx.respondeControlador)
        m_ctx.respondeControlador(QStringLiteral("200: Transação OK"));
    if (m_ctx.aguardandoEAtualizar)
        m_ctx.aguardandoEAtualizar();
    log(QStringLiteral("Refresh Atualiza Tela"));
}

void CicloCaixa::VerificaQuantidadeProduzida()
{
    // A box whose details carry no order item has nothing to conclude, so the statement is
    // skipped.
    const Variant item = m_detalhes.value(QStringLiteral("ID_ITEM_TABELA_PCP"));
    if (item.isNull())
        return;
    Query &conclui = m_q->Q_ConcluiItem;
    conclui.bind(QStringLiteral("id_item_tabela_pcp"), item, ParamType::Float);
    conclui.bind(QStringLiteral("codigo_produto"), FCodigoProduto, ParamType::String);
    conclui.execSql();
}

// The same row serves a recorded box, a failed box and a failure of the station. Its id is
// drawn as it is written, and returned.
double CicloCaixa::InsereProducaoAutomatica(const QString &mensagem, const Variant &idLinha,
                                            const Variant &idTabelaPcp,
                                            const Variant &idLoteEntrada)
{
    Query &linha = m_q->Q_InsereProducao_Automatica;
    linha.bind(QStringLiteral("id_producao_automatica"), Variant(), ParamType::Float);
    linha.bind(QStringLiteral("id_linha_producao"), idLinha, ParamType::Float);
    linha.bind(QStringLiteral("id_pre_etiqueta"), preEtiquetaDoErro(), ParamType::String);
    linha.bind(QStringLiteral("id_lote_entrada"), idLoteEntrada, ParamType::Float);
    linha.bind(QStringLiteral("data_producao"), data_producao, ParamType::DateTime);
    // The raw reading is stored as received. ValidaPreEtiqueta hands the same text to its
    // pre-label query, so it must not be trimmed or reformatted here.
    linha.bind(QStringLiteral("string_plc"), FRetorno, ParamType::String);
    linha.bind(QStringLiteral("mensagem_erro"), mensagem, ParamType::String);
    linha.bind(QStringLiteral("id_tabela_pcp"), idTabelaPcp, ParamType::String);
    linha.open();
    // The id must be taken before the close, while the returned row is still open.
    const double id = numero(linha.value(0));
    linha.close();
    return id;
}
