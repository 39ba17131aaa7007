// Pre-label and production-order resolution of one box.
#include "CicloCaixa.h"

#include "ConsultasThread.h"
#include "DatabaseError.h"
#include "Digits.h"
#include "ErrosProducao.h"
#include "U_KORVA.h"

#include <stdexcept>

using namespace CicloSupport;
using namespace ErrosProducao;

namespace {

// A digit field of the reading; anything else is not a box this station can take.
qlonglong campoNumerico(const QString &campo, const char *nome)
{
    // Leading zeros vanish in the conversion, so "0000056789" gives 56789. Empty text fails the
    // conversion and throws.
    bool ok = false;
    const qlonglong valor = campo.trimmed().toLongLong(&ok);
    if (!ok)
        throw std::runtime_error(std::string("'") + campo.toStdString() +
                                 "' não é um valor inteiro válido (" + nome + ")");
    return valor;
}

// Maps the line's process type to the origin of the box: "D" becomes "P", while "E", "M", "I" and
// "T" stand for themselves. Other types, such as "RE" and "RP", keep the origin already set.
QString origemDoProcesso(const QString &tipoProcesso, const QString &anterior)
{
    if (tipoProcesso == QLatin1String("D"))
        return QStringLiteral("P");
    if (tipoProcesso == QLatin1String("E") || tipoProcesso == QLatin1String("M") ||
        tipoProcesso == QLatin1String("I") || tipoProcesso == QLatin1String("T"))
        return tipoProcesso;
    return anterior;
}

} // namespace

// Cuts the fixed-position reading into fields and resolves pre-label, line, weight, order and
// product in that order, stopping at the first error. In "000001234000005678910 12 015250g" the
// product is 1234, the pre-label 56789, the pieces "12" and the weight 15.25 kg. Positions count
// from 0, so shifting one field breaks those after it.
void CicloCaixa::ValidaPreEtiqueta()
{
    if (!vERRO.isEmpty())
        return;

    // Product code: its number's text, without the leading zeros.
    const QString codigo = FRetorno.mid(0, 9).trimmed();
    // A blank code becomes "0" so that it ends as ERROR_0001 below. Other text that is not a
    // number throws.
    FCodigoProduto = codigo.isEmpty() ? QStringLiteral("0")
                                      : QString::number(campoNumerico(codigo, "código do produto"));
    if (FCodigoProduto == QLatin1String("0"))
        vERRO = ERROR_0001;

    if (vERRO.isEmpty()) {
        // A reading too short to reach position 9 gives an empty text here, which is refused like
        // ten zeros.
        FNumeroCaixa = FRetorno.mid(9, 10);
        if (FNumeroCaixa.isEmpty() || FNumeroCaixa == QLatin1String("0000000000"))
            vERRO = ERROR_0001;
    }
    if (!vERRO.isEmpty())
        return;

    log(QStringLiteral("Valida se existe a pré etiqueta e adiquire a linha de produção"));
    log(QStringLiteral("FNumeroCaixa: ") + FNumeroCaixa);
    const QString idPreEtiqueta = QString::number(campoNumerico(FNumeroCaixa, "pré-etiqueta"));

    // One query brings the box's clock, the company's parameters, the counts of earlier recordings
    // and the pre-label itself. The checks below all read that one row, so they judge the same
    // state.
    m_q->Q_BuscaPreEtiqueta.bind(QStringLiteral("id_pre_etiqueta"), idPreEtiqueta,
                                 ParamType::String);
    m_q->Q_BuscaPreEtiqueta.bind(QStringLiteral("string_plc"), FRetorno, ParamType::String);
    m_q->Q_BuscaPreEtiqueta.bind(QStringLiteral("codigo_empresa"),
                                 m_ctx.linhaSelecionada.value(QStringLiteral("CODIGO_EMPRESA")),
                                 ParamType::Integer);
    m_q->Q_BuscaPreEtiqueta.open();
    const Record preEtiqueta = primeiraLinha(m_q->Q_BuscaPreEtiqueta);
    m_q->Q_BuscaPreEtiqueta.close();
    m_momento = preEtiqueta.value(QStringLiteral("AGORA")).toDateTime(); // the box's clock
    m_preEtiqueta = preEtiqueta;
    // the company's parameters as they stand for this box (none: read as before)
    m_parametros = registroDeJson(preEtiqueta.value(QStringLiteral("PARAMETROS")));
    // Tested before GRAVADAS: a repeated reading that also counts there would end as ERROR_0005
    // instead of being answered again.
    if (numero(preEtiqueta.value(QStringLiteral("GRAVADAS_DESTA_LEITURA"))) > 0) {
        // The controller sends a box's reading again when its answer was lost (the station
        // stopped, the link dropped): that box is recorded already, and it gets its "200"
        // again, with no second box and no error row.
        m_leituraJaGravada = true;
        m_loteReenviado = numero(preEtiqueta.value(QStringLiteral("LOTE_DESTA_LEITURA")));
        log(QStringLiteral("Leitura de caixa já gravada, respondida novamente: ") + FRetorno);
        return;
    }
    // Here the pre-label was used by a different reading, so this is a second use and not a
    // repetition.
    if (numero(preEtiqueta.value(QStringLiteral("GRAVADAS"))) > 0) {
        vERRO = ERROR_0005;
        return;
    }
    if (preEtiqueta.value(QStringLiteral("ID_PRE_ETIQUETA")).isNull()) {
        // Clears the line left by the box before, since an unknown pre-label names none.
        vLinhaProducao = 0;
        vERRO = ERROR_0004;
        return;
    }
    vLinhaProducao = int(numero(preEtiqueta.value(QStringLiteral("ID_LINHA_PRODUCAO"))));
    vEmpresaLinha = numero(preEtiqueta.value(QStringLiteral("CODIGO_EMPRESA")));
    log(QStringLiteral("vLinhaProducao: ") + QString::number(vLinhaProducao));
    log(QStringLiteral("vEmpresa: ") +
        textoId(preEtiqueta.value(QStringLiteral("CODIGO_EMPRESA"))));

    // Line records are kept per line for the run, so a change to a line's settings is not seen by
    // boxes of the same run.
    m_linha = m_q->umaVezPorExecucao(m_q->Q_LinhaProducao,
                                     {{"id_linha_producao", vLinhaProducao, ParamType::Integer}});
    if (m_linha.isEmpty())
        vERRO = ERROR_0014;
    else
        vImprimiEtiquetaErro = int(numero(m_linha.value(QStringLiteral("IMPRIME_ETIQUETA_ERRO"))));

    // A sample still to be collected outranks a line the station cannot use.
    if (preEtiqueta.value(QStringLiteral("AMOSTRA")).toString() == QLatin1String("S") &&
        preEtiqueta.value(QStringLiteral("DATA_COLETA_AMOSTRA")).isNull())
        vERRO = ERROR_0018;
    // Stops before the weight and pieces are read, so a box with a bad line or an uncollected
    // sample keeps that error and not a later one.
    if (!vERRO.isEmpty())
        return;

    FTemperatura = FRetorno.mid(19, 1);
    FTipoLinha = FRetorno.mid(20, 1);
    FPeso = FRetorno.mid(25);
    // Only the first "g" is removed: "015250g" becomes "015250", while a second one stays in the
    // text and fails the digit test.
    const qsizetype g = FPeso.indexOf(QLatin1Char('g'));
    if (g >= 0)
        FPeso.remove(g, 1);
    // Grams are written as digits only: a sign, a decimal or thousands separator, an
    // exponent or "NaN" is not a weight this station can take. The station's own scale may
    // add decimals of a gram after the plant's comma.
    const QString gramas = FPeso.trimmed();
    // The comma is accepted only for a weight from the station's own scale: "15250,5" then gives
    // 15.2505 kg. From the controller the same text is refused, and so is a second comma.
    const qsizetype virgula = pesoDaEstacao ? gramas.indexOf(QLatin1Char(',')) : -1;
    const bool ok = virgula < 0 ? isAsciiDigits(gramas)
                                : isAsciiDigits(QStringView(gramas).left(virgula)) &&
                                      isAsciiDigits(QStringView(gramas).mid(virgula + 1));
    m_pesoBruto =
        ok ? QString(gramas).replace(QLatin1Char(','), QLatin1Char('.')).toDouble() / 1000.0 : 0.0;
    // Holds the gross weight for now; ValidaPesoPecas replaces it with the net weight once the
    // tare is known.
    Peso_Gravar = m_pesoBruto;
    if (!ok || m_pesoBruto <= 0) {
        vERRO = ERROR_0002;
        return;
    }

    FPecas = FRetorno.mid(22, 2);
    // Only the "Asuan" belt is refused here for missing pieces. On another belt an empty field
    // passes this point and makes quantidadePecas throw later.
    if (vEsteira == QLatin1String("Asuan") && (FPecas.isEmpty() || FPecas == QLatin1String("00"))) {
        vERRO = ERROR_0010;
        return;
    }

    Operacao = m_linha.value(QStringLiteral("TIPO_PROCESSO")).toString();
    // v_origem keeps the process type unmapped, while Origem gets the mapped value or stays as it
    // was. All three must be set before BuscaProduto, which tests them and binds Origem in its
    // query.
    v_origem = Operacao;
    Origem = origemDoProcesso(Operacao, Origem);

    producao = false;
    reprocessa = false;
    reimpressao = false;
    // Read the first time it is needed and then kept. A missing setting is stored as 0, so it is
    // not looked up again for each box.
    if (utiliza_rendimento.isNull()) {
        const Variant valor = BuscaConfiguracao(QStringLiteral("utiliza_rendimento"));
        utiliza_rendimento = valor.isNull() ? Variant(0) : valor;
    }

    log(QStringLiteral("Inicio procedure BuscaProduto - CodigoProduto: ") + FCodigoProduto);
    BuscaProduto(FCodigoProduto);
    log(QStringLiteral("Fim procedure BuscaProduto - CodigoProduto: ") + FCodigoProduto);

    // The storeroom of the box, once its order is known.
    const double almoxarifadoProcesso =
        numero(m_ctx.processoAtual.value(QStringLiteral("CODIGO_ALMOXARIFADO")));
    // The process's storeroom wins, then the line's, then the order's. This must follow
    // BuscaProduto, which loads the order into m_ordem.
    if (almoxarifadoProcesso > 0)
        codigo_almoxarifado = almoxarifadoProcesso;
    else if (!m_linha.value(QStringLiteral("CODIGO_ALMOXARIFADO_PRODUCAO")).isNull())
        codigo_almoxarifado = numero(m_linha.value(QStringLiteral("CODIGO_ALMOXARIFADO_PRODUCAO")));
    else
        codigo_almoxarifado = numero(m_ordem.value(QStringLiteral("CODIGO_ALMOXARIFADO")));
}

// Finds the order of the product, loads the details of its item and derives lot, limits, dates,
// tare and piece control from them. The later checks and the recording work from these members, so
// it has to finish before ValidaPesoPecas.
void CicloCaixa::BuscaProduto(const QString &codigo)
{
    if (codigo.isEmpty() || codigo == QLatin1String("0"))
        return;

    BuscaOrdemProducao(codigo);

    Query &detalhes = m_q->Q_DetalhesProduto;
    detalhes.close();
    // Emptied before the order is tested, so that a box without an order does not carry the
    // previous product's details.
    m_detalhes = Record();
    const Variant idOrdem = m_ordem.value(QStringLiteral("ID_TABELA_PCP"));
    if (numero(idOrdem) == 0) {
        vERRO = ERROR_0006;
        return;
    }
    numero_op = textoId(idOrdem);
    vERRO.clear();
    detalhes.bind(QStringLiteral("ordem_producao"), numero_op, ParamType::String);
    detalhes.bind(QStringLiteral("id_item_tabela_pcp"),
                  numero(m_ordem.value(QStringLiteral("ID_ITEM_TABELA_PCP"))), ParamType::Float);
    detalhes.bind(QStringLiteral("codigo_produto"), codigo, ParamType::String);
    detalhes.bind(QStringLiteral("origem"), Origem, ParamType::String);
    detalhes.open();
    m_detalhes = primeiraLinha(detalhes);

    // Only a row with an order item can be concluded or bring a process. A concluded item returns
    // here, before limits, dates and tare are derived for the box.
    if (!m_detalhes.value(QStringLiteral("ID_ITEM_TABELA_PCP")).isNull()) {
        if (m_detalhes.value(QStringLiteral("SITUACAO_ITEM")).toString() == QLatin1String("C")) {
            vERRO = ERROR_0016;
            return;
        }
        vIdProcesso = numero(m_detalhes.value(QStringLiteral("ID_PROCESSO_ITEM")));
    }
    idioma_padrao = numero(m_detalhes.value(QStringLiteral("ID_IDIOMA")));
    FSequencialProduto = textoId(m_detalhes.value(QStringLiteral("SEQUENCIAL_PRODUTO")));

    if (!m_detalhes.isEmpty()) {
        // A box whose item has no lot parameter gets none, not the previous box's.
        if (Operacao != QLatin1String("RE") && v_origem != QLatin1String("T") &&
            !m_detalhes.value(QStringLiteral("ID_PARAMETRO_LOTE")).isNull()) {
            parametro_lote = numero(m_detalhes.value(QStringLiteral("ID_PARAMETRO_LOTE")));
            operacao_lote = m_detalhes.value(QStringLiteral("OPERACAO_LOTE")).toString();
            numero_lote = m_detalhes.value(QStringLiteral("NUMERO_LOTE")).toString();
        } else {
            parametro_lote = 0;
            operacao_lote.clear();
            numero_lote.clear();
        }
        // The dates come before the expiry, because CalculaValidade counts its days from the
        // p_data that CalculaDatas sets.
        DerivaLimites();
        CalculaDatas();
        CalculaValidade();
        sexo = m_detalhes.value(QStringLiteral("SEXO")).toString();
    }

    // Both run even without details, since each first resets its results and so drops the previous
    // box's tare and piece control.
    CalculaTara();
    CalculaControlePecas();
}

// Looks for candidate orders in up to three steps: the default order of the production day, the
// priority list, and the priority list again with the code trimmed. The candidates then go to one
// statement that picks the order into m_ordem.
void CicloCaixa::BuscaOrdemProducao(const QString &codigo)
{
    // A reprocessing line keeps the order of the box before it.
    if (Operacao == QLatin1String("RE"))
        return;

    // The company's parameters came with the box's pre-label; a company without them is
    // read here. The hour of the transaction is the box's own moment (inicioDoDiaPendente).
    const Variant empresa = m_ctx.linhaSelecionada.value(QStringLiteral("CODIGO_EMPRESA"));
    if (m_parametros.isEmpty() && m_ctx.reabreParametros)
        m_parametros = m_ctx.reabreParametros(empresa);

    // The production day comes from the box's own moment, not from a second look at the clock, so
    // order and dates cannot fall on different days.
    const QDateTime dia = diaDeProducao(agora());
    const double idProcesso = numero(m_ctx.processoAtual.value(QStringLiteral("ID_PROCESSO")));

    Query &padrao = m_q->Q_OrdemProducaoDefault;
    padrao.bind(QStringLiteral("codigo_empresa"), numero(empresa), ParamType::Float);
    padrao.bind(QStringLiteral("codigo_produto"), codigo.isEmpty() ? QStringLiteral("0") : codigo,
                ParamType::String);
    padrao.bind(QStringLiteral("data"), dia, ParamType::DateTime);
    padrao.bind(QStringLiteral("id_linha_producao"), vLinhaProducao, ParamType::Integer);
    padrao.bind(QStringLiteral("id_processo"), idProcesso, ParamType::Float);
    padrao.open();
    // The rows are read into candidatas before the close, because they are used until the order is
    // chosen.
    RecordSet candidatas = RecordSet::read(padrao);
    padrao.close();

    // A line of type "I" passes over the default order even when one was found and goes to the
    // priority list.
    const bool usaPadrao =
        !candidatas.isEmpty() && !candidatas.value(0, QStringLiteral("ID_TABELA_PCP")).isNull() &&
        m_linha.value(QStringLiteral("TIPO_PROCESSO")).toString() != QLatin1String("I");
    if (usaPadrao) {
        generica = numero(candidatas.value(0, QStringLiteral("GENERICA")));
    } else {
        Query &prioridade = m_q->Q_Prioridade_OP;
        prioridade.bind(QStringLiteral("id_linha_producao"), vLinhaProducao, ParamType::Integer);
        prioridade.bind(QStringLiteral("codigo_produto"), FCodigoProduto, ParamType::String);
        prioridade.bind(QStringLiteral("id_processo"), idProcesso, ParamType::Float);
        prioridade.open();
        candidatas = RecordSet::read(prioridade);
        prioridade.close();
        if (!candidatas.isEmpty() &&
            !candidatas.value(0, QStringLiteral("ID_TABELA_PCP")).isNull()) {
            generica = numero(candidatas.value(0, QStringLiteral("GENERICA")));
        } else {
            // Opens the query that is read and closed on the next two lines; the three calls
            // belong together.
            BuscaOrdemPrioridade();
            candidatas = RecordSet::read(prioridade);
            prioridade.close();
            if (!candidatas.isEmpty() &&
                !candidatas.value(0, QStringLiteral("ID_TABELA_PCP")).isNull())
                generica = numero(candidatas.value(0, QStringLiteral("GENERICA")));
        }
    }

    // The candidate list under key 9 and the box's order, in one statement.
    QStringList ids;
    // Candidates 12 and 15 are passed as "{12,15}", and no candidate as "{}". Null ids are left
    // out, as they would add an empty element to the list.
    for (int i = 0; i < candidatas.size(); ++i) {
        const Variant id = candidatas.value(i, QStringLiteral("ID_TABELA_PCP"));
        if (!id.isNull())
            ids << textoId(id);
    }
    Query &ordem = m_q->Q_OrdemProducao;
    ordem.bind(QStringLiteral("ids"),
               QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}'), ParamType::String);
    ordem.bind(QStringLiteral("codigo_produto"), FCodigoProduto, ParamType::String);
    ordem.open();
    // Replaced whatever the search gave, so the order of the box before does not survive on a line
    // that searches.
    m_ordem = primeiraLinha(ordem);
    ordem.close();
    if (numero(m_ordem.value(QStringLiteral("ID_TABELA_PCP"))) == 0)
        vERRO = ERROR_0006;
}

// Leaves Q_Prioridade_OP open with the code trimmed of blanks.
void CicloCaixa::BuscaOrdemPrioridade()
{
    // Binds only the product code again. Line and process stay as BuscaOrdemProducao bound them,
    // so it must be called after that.
    Query &prioridade = m_q->Q_Prioridade_OP;
    prioridade.bind(QStringLiteral("codigo_produto"), FCodigoProduto.trimmed(), ParamType::String);
    prioridade.open();
}

// Sets the production, slaughter and printed dates, taking the item's own dates where it has them
// and the box's moment otherwise.
void CicloCaixa::CalculaDatas()
{
    const Record parametros = parametrosAtuais();
    tipo_movimento = numero(parametros.value(QStringLiteral("PRODUCAO")));

    const QDateTime momento = agora();
    data_producao = diaDeProducao(momento);
    if (!m_detalhes.value(QStringLiteral("DATA_PRODUCAO")).isNull())
        data_producao = m_detalhes.value(QStringLiteral("DATA_PRODUCAO"));

    const Variant abate = m_detalhes.value(QStringLiteral("DATA_ABATE"));
    // The moment stands in for a missing slaughter date in the box row only; the label reads
    // DATA_ABATE itself and leaves the date out when it is null.
    data_abate = abate.isNull() ? Variant(momento) : abate;

    // The label date wins, then the item's production date, then the production day worked out
    // above.
    if (!m_detalhes.value(QStringLiteral("DATA_ETIQUETA")).isNull())
        data_impressa = m_detalhes.value(QStringLiteral("DATA_ETIQUETA"));
    else if (!m_detalhes.value(QStringLiteral("DATA_PRODUCAO")).isNull())
        data_impressa = m_detalhes.value(QStringLiteral("DATA_PRODUCAO"));
    else
        data_impressa = data_producao;

    // The production date in plain form: the expiry is counted from it, and it goes on the label
    // as the printed date.
    p_data = data_producao.toDateTime();
}

// For an ordinary box the item's fixed expiry date wins, then its days, then the product's days.
// With p_data on 10 March and 30 days, the expiry is 9 April.
void CicloCaixa::CalculaValidade()
{
    const Variant dias = m_detalhes.value(QStringLiteral("DIAS_VALIDADE"));
    // Reprocessing and origin "T" count from the item's days even when the item has a fixed expiry
    // date.
    if (Operacao == QLatin1String("RE") || Origem == QLatin1String("T")) {
        data_Validade = p_data.addDays(qRound64(numero(dias)));
    } else if (!m_detalhes.value(QStringLiteral("DATA_VALIDADE")).isNull()) {
        data_Validade = m_detalhes.value(QStringLiteral("DATA_VALIDADE"));
    } else if (numero(dias) > 0) {
        data_Validade = p_data.addDays(qRound64(numero(dias)));
    } else {
        const Variant diasProduto =
            BuscaCampo(QStringLiteral("KORVA_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                       QStringLiteral("CODIGO_PRODUTO"), FCodigoProduto);
        // Left null when the product has no days either. The box can still be recorded, but
        // PreencheEtiquetaCaixa then throws and the label ends as ERROR_9992.
        data_Validade = diasProduto.isNull()
                            ? Variant()
                            : Variant(p_data.addDays(qRound64(diasProduto.toDouble())));
    }
}

// Decides whether ValidaPesoPecas holds the box to the pieces left for its item. The flag starts
// false, so an early return or a failed query leaves the box uncontrolled.
void CicloCaixa::CalculaControlePecas()
{
    utilizaControlePC = false;
    if (m_detalhes.value(QStringLiteral("OPERACAO")).toString() != QLatin1String("P"))
        return;
    try {
        const Variant ordemVenda = m_detalhes.value(QStringLiteral("ID_ORDEM_VENDA"));
        // The answer is kept per sales order for the run; an item without a sales order asks with
        // null.
        const Record linha = m_q->umaVezPorExecucao(
            m_q->Q_DestinoControlePeca,
            {{"id_ordem_venda", ordemVenda.isNull() ? Variant() : Variant(ordemVenda.toDouble()),
              ParamType::Float}});
        if (linha.isEmpty())
            return;
        // The destination must ask for the control and the line must not have switched it off.
        utilizaControlePC =
            numero(linha.value(QStringLiteral("UTILIZA_CONTROLE_PECA"))) == 1 &&
            numero(m_linha.value(QStringLiteral("DESATIVAR_CONTROLE_PC_PRODUZ"))) == 0;
    } catch (const std::exception &) {
        // Without its destination the box is not held to the raw material.
        utilizaControlePC = false;
    }
}
