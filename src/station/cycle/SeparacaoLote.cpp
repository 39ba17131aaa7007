// Separation lots of the export destinations: lot choice, per-order weight, sampling.
#include "CicloCaixa.h"

#include "ConsultasThread.h"
#include "ErrosProducao.h"
#include "U_KORVA.h"

#include <cmath>

using namespace CicloSupport;
using namespace ErrosProducao;

namespace {

// Nearest integer, halves to the even neighbour.
double arredondaPar(double v)
{
    // So 2.5 gives 2 and 3.5 gives 4, where std::round would give 3 and 4.
    return std::nearbyint(v); // the default rounding mode is to nearest, ties to even
}

} // namespace

// Works under one lock: reads the destination's rules, locks the product's lots, reads the current
// lot, checks the order's limits, keeps or replaces the lot, decides whether this box is a sample
// and writes it all to the pre-label. Refusals and sample notices both go out through vERRO, so a
// set vERRO does not by itself mean that nothing was written.
void CicloCaixa::GravaSeparacaoLote()
{
    // An error from an earlier step is kept as it is, and no lot is touched for that box.
    if (!vERRO.isEmpty())
        return;
    // A product without its details has no order item to separate; recording refuses it.
    if (m_detalhes.isEmpty())
        return;
    log(QStringLiteral("Inicio Processo se utiliza exportação EUA"));
    struct Fim
    {
        const CicloCaixa *ciclo;
        // Being a destructor, this logs the end on each way out below, early returns and
        // exceptions included. The object is created after the start line is logged, so the two
        // always pair.
        ~Fim() { ciclo->log(QStringLiteral("Fim Processo se utiliza exportação EUA")); }
    } fim{this};

    const double peso = Peso_Gravar;
    const QDateTime data = data_producao.toDateTime();

    Query &destinoOp = m_q->Q_DestinoOP;
    destinoOp.bind(QStringLiteral("id_tabela_pcp"), numero_op, ParamType::String);
    destinoOp.bind(QStringLiteral("sequencial_produto"), FSequencialProduto, ParamType::String);
    destinoOp.open();
    const Record destino = primeiraLinha(destinoOp);
    destinoOp.close();
    // Leaving here, before the lock, keeps products without lot separation from waiting on each
    // other.
    if (destino.isEmpty() || numero(destino.value(QStringLiteral("UTILIZA_SEPARACAO_LOTE"))) != 1)
        return;
    auto d = [&destino](const char *campo) {
        return numero(destino.value(QString::fromLatin1(campo)));
    };
    const double quantidadeProduzir = d("QUANTIDADE_PRODUZIR");
    const bool controlePorOp = d("CONTROLE_LOTE_POR_OP") == 1;

    // The product's lots are this box's until its transaction ends: no other station
    // chooses, fills or opens one in between.
    Query &bloqueio = m_q->Q_BloqueiaLoteProduto;
    bloqueio.bind(QStringLiteral("sequencial_produto"), FSequencialProduto, ParamType::String);
    bloqueio.bind(QStringLiteral("data_producao"), data, ParamType::DateTime);
    // No row is read: opening the query is what takes the lock. It has to come before
    // Q_LoteSeparacao, or two stations could read the same last sequence and both give out the
    // next one.
    bloqueio.open();
    bloqueio.close();

    // The current lot and what its labels add up to, whatever their order.
    Query &loteQ = m_q->Q_LoteSeparacao;
    loteQ.bind(QStringLiteral("data_producao"), data, ParamType::DateTime);
    loteQ.bind(QStringLiteral("sequencial_produto"), FSequencialProduto, ParamType::String);
    loteQ.bind(QStringLiteral("id_lote_separacao"), 0, ParamType::Integer);
    loteQ.open();
    Record lote = primeiraLinha(loteQ);
    loteQ.close();
    // Holds lote by reference, so once a new lot's row replaces lote the same calls answer for the
    // new lot. What is needed of the current lot is therefore copied into the constants below
    // first.
    auto l = [&lote](const char *campo) { return numero(lote.value(QString::fromLatin1(campo))); };
    const double idLoteAtual = l("ID_LOTE_SEPARACAO");
    double qtdAmostras = l("QTD_AMOSTRAS");
    const double media = l("MEDIA_PESO_LIQUIDO");
    const double totalPeso = l("TOTAL_PESO_LIQUIDO");
    const double ultimaSequencia = l("ULTIMA_SEQUENCIA");
    const double totalAmostraAutomatica = l("TOTAL_AMOSTRA_AUTOMATICA");
    const Variant criacaoUltima = lote.value(QStringLiteral("CRIACAO_ULTIMA_ETIQUETA"));

    if (controlePorOp) {
        // The order's own labels in its newest lot: two orders may share a lot.
        Query &etiquetas = m_q->Q_PreEtiqueta;
        etiquetas.bind(QStringLiteral("SEQUENCIAL_PRODUTO"), FSequencialProduto, ParamType::String);
        etiquetas.bind(QStringLiteral("ID_PRE_ETIQUETA"), 0, ParamType::Integer);
        etiquetas.bind(QStringLiteral("ID_TABELA_PCP"), numero_op, ParamType::String);
        etiquetas.bind(QStringLiteral("DATA_PRODUCAO"), data, ParamType::DateTime);
        etiquetas.open();
        const Record daOrdem = primeiraLinha(etiquetas);
        etiquetas.close();
        const double totalOrdem = numero(daOrdem.value(QStringLiteral("TOTAL_PESO_LIQUIDO")));
        const double mediaOrdem = numero(daOrdem.value(QStringLiteral("MEDIA_PESO_LIQUIDO")));

        // With 1000 to produce and 985 already on the order's labels, a box of 20 makes 1005 and
        // is refused, while one of 15 lands on 1000 and passes. Without a current lot the test is
        // skipped.
        if (idLoteAtual != 0 && totalOrdem + peso > quantidadeProduzir)
            vERRO = ERROR_0021;
        if (vERRO.isEmpty()) {
            Query &ativas = m_q->Q_BuscaOPAtiva;
            ativas.bind(QStringLiteral("sequencial_produto"), FSequencialProduto,
                        ParamType::String);
            ativas.bind(QStringLiteral("id_linha_producao"), vLinhaProducao, ParamType::Integer);
            ativas.bind(QStringLiteral("id_destino_abate"),
                        destino.value(QStringLiteral("ID_DESTINO_ABATE")), ParamType::Float);
            ativas.bind(QStringLiteral("data_producao"), data, ParamType::DateTime);
            ativas.open();
            const RecordSet ordens = RecordSet::read(ativas);
            ativas.close();
            for (int i = 0; i < ordens.size(); ++i) {
                // Same order, judged by what it has left: 15 remaining and a box of 20 gives -5
                // and is refused; exactly 20 remaining passes.
                if (textoId(ordens.value(i, QStringLiteral("ID_TABELA_PCP"))) == numero_op &&
                    numero(ordens.value(i, QStringLiteral("RESTANTE"))) - peso < 0)
                    vERRO = ERROR_0021;
            }
            if (vERRO.isEmpty()) {
                for (int i = 0; i < ordens.size(); ++i) {
                    const QString ordem = textoId(ordens.value(i, QStringLiteral("ID_TABELA_PCP")));
                    const double restante = numero(ordens.value(i, QStringLiteral("RESTANTE")));
                    // Another order blocks this one when it has already started and still has more
                    // left than this order's average box. With an average of 20, a started order
                    // with 50 left blocks and one with 15 left does not. The loop runs on, so the
                    // last match is the one named in the message.
                    if (restante - mediaOrdem > 0 &&
                        numero(ordens.value(i, QStringLiteral("PESO_LIQUIDO"))) > 0 &&
                        ordem != numero_op)
                        vERRO = ERROR_0022_Texto(ordem, restante);
                }
            }
        }
    }
    // No lot or pre-label has been written yet, so a refusal leaves both as they were.
    if (!vERRO.isEmpty())
        return;

    // Taken once, so the idle time, the label's creation and the sample's date all use the same
    // instant.
    const QDateTime momento = agora();
    const double limiteAtual = l("PESO_LIMITE_LOTE");
    // Example: limit 1000, 990 in the lot and a box of 20. At 2 of 3 samples the box still goes
    // in; at 3 of 3 it needs a new lot.
    const double totalAmostrasAtual = l("TOTAL_AMOSTRAS");
    // A full lot still takes boxes while samples are missing; once it has them all (or
    // more, when spread sampling ran ahead) the weight limit alone decides.
    const bool cabe = totalPeso + peso <= limiteAtual || qtdAmostras < totalAmostrasAtual;
    // Milliseconds over 86400000 give days, so the allowed pause is in days: 12 hours count as
    // 0.5. A lot with no last label date fails this test and is replaced.
    const bool semParada =
        !criacaoUltima.isNull() &&
        criacaoUltima.toDateTime().msecsTo(momento) / 86400000.0 <= d("TEMPO_PARADA_LOTE");

    double sequenciaEtiqueta = 0;
    double amostrasAutomaticas = 0;
    if (idLoteAtual != 0 && cabe && semParada) {
        sequenciaEtiqueta = ultimaSequencia + 1;
        amostrasAutomaticas = totalAmostraAutomatica;
        Query &atualiza = m_q->Q_AtualizaLoteSeparacao;
        atualiza.bind(QStringLiteral("peso"), peso, ParamType::Float);
        atualiza.bind(QStringLiteral("total_peso_liquido"), totalPeso, ParamType::Float);
        atualiza.bind(QStringLiteral("media_peso_liquido"), media, ParamType::Float);
        atualiza.bind(QStringLiteral("id_lote_separacao"), idLoteAtual, ParamType::Float);
        atualiza.execSql();
    } else {
        // Also reached when there is no current lot; the id bound is then 0.
        Query &fecha = m_q->Q_FechaLoteSeparacao;
        fecha.bind(QStringLiteral("id_lote_separacao"), idLoteAtual, ParamType::Float);
        fecha.execSql();

        // The id is drawn and the date's next sequence given as the lot is stored, under
        // the product's lock: the newest lot of a product is also its highest sequence.
        Query &insere = m_q->Q_InsereLoteSeparacao;
        insere.bind(QStringLiteral("id_lote_separacao"), Variant(), ParamType::Float);
        insere.bind(QStringLiteral("codigo_empresa"), vEmpresaLinha, ParamType::Float);
        insere.bind(QStringLiteral("data_lote"), data, ParamType::DateTime);
        insere.bind(QStringLiteral("sequencial_produto"), FSequencialProduto, ParamType::String);
        insere.bind(QStringLiteral("sequencia_lote"), Variant(), ParamType::Float);
        insere.bind(QStringLiteral("peso_limite_lote"),
                    controlePorOp ? quantidadeProduzir : d("QTDE_MAXIMA_KG_LOTE"),
                    ParamType::Float);
        insere.bind(QStringLiteral("peso_produzido"), peso, ParamType::Float);
        // The first-box and last-box settings count as one sample each when they are 1: 1 + 1 + 3
        // gives a lot of 5 samples. The lot carries this total, and later boxes compare their
        // sample count with it.
        insere.bind(QStringLiteral("total_amostras"),
                    d("COLETA_PRIMEIRA_CAIXA_LOTE") + d("COLETA_ULTIMA_CAIXA_LOTE") +
                        d("QTDE_CAIXA_COLETA_LOTE"),
                    ParamType::Float);
        // Opened rather than executed, because the insert hands back the stored row with its id
        // and limits.
        insere.open();
        lote = primeiraLinha(insere);
        insere.close();

        // The counters held so far belong to the closed lot, so numbering and samples start over.
        sequenciaEtiqueta = 1;
        amostrasAutomaticas = 0;
        qtdAmostras = 0; // the new lot has no sample yet
    }
    // For a new lot these come from the inserted row; for a kept one, from the row read before
    // Q_AtualizaLoteSeparacao ran.
    const double idLote = l("ID_LOTE_SEPARACAO");
    const double limite = l("PESO_LIMITE_LOTE");
    const double produzido = l("PESO_PRODUZIDO");

    // What a sample collected earlier left on this pre-label.
    const QString idPreEtiqueta = textoId(FNumeroCaixa.toLongLong());
    // (read with the pre-label; nothing when it is not yet in a lot of this product and date)
    const bool noLoteDaData =
        m_preEtiqueta.value(QStringLiteral("DATA_LOTE_SEPARACAO")).toDateTime().date() ==
            data.date() &&
        textoId(m_preEtiqueta.value(QStringLiteral("SEQUENCIAL_PRODUTO"))) == FSequencialProduto;
    // An empty record drops sample data left from another date or product. Otherwise the earlier
    // sample's user and date are written back unchanged when this box is not selected.
    const Record anterior = noLoteDaData ? m_preEtiqueta : Record();
    Variant amostraAutomatica = anterior.value(QStringLiteral("AMOSTRA_AUTOMATICA"));
    Variant dataSeparacao = anterior.value(QStringLiteral("DATA_SEPARACAO_AMOSTRA"));
    Variant usuarioSeparacao = anterior.value(QStringLiteral("USER_SEPARACAO_AMOSTRA"));
    QString amostra = QStringLiteral("N");

    if (d("UTILIZA_COLETA_LOTE") == 1) {
        const double p = d("COLETA_PRIMEIRA_CAIXA_LOTE");
        const double u = d("COLETA_ULTIMA_CAIXA_LOTE");
        const double q = d("QTDE_CAIXA_COLETA_LOTE");
        // The first box is known by its sequence, the last by estimate: with 980 produced, an
        // average of 20 and 1000 to produce, this box counts as the last.
        bool selecionada =
            (p == 1 && sequenciaEtiqueta == 1) ||
            (u == 1 && (produzido + media == limite || produzido + media >= quantidadeProduzir));
        if (!selecionada) {
            if (d("COLETA_ALEATORIA_CAIXA_LOTE") != 1) {
                vERRO = ERROR_0018;
            } else {
                // A lot with a single sample has no interval between samples.
                const double partes = p + u + q - 1;
                // Limit 1000 with 1 first, 1 last and 3 spread samples: 1 + 1 + 3 - 1 = 4 parts,
                // so one sample every 250.
                double intervalo = arredondaPar(partes > 0 ? limite / partes : limite);
                // Which interval is due next. With a first-box sample, 1 automatic sample so far
                // gives k = 1 and a threshold of 250; 2 give k = 2 and 500.
                const double k = amostrasAutomaticas - p + 1;
                // At k of 0 or 1 the plain interval stands; multiplying by 0 would make the
                // threshold 0 and select every box.
                if (k > 1)
                    intervalo *= k;
                selecionada = arredondaPar(produzido) >= intervalo;
            }
        }
        // ERROR_0020 does not stop the recording: the pre-label below is still written, marked S.
        // The new user and date replace those of an earlier sample.
        if (selecionada) {
            amostra = QStringLiteral("S");
            amostraAutomatica = 1;
            dataSeparacao = momento;
            if (m_usuario.isEmpty())
                m_usuario = UsuarioAtual(); // the session's login: read once per run
            usuarioSeparacao = m_usuario;
            vERRO = ERROR_0020;
        }
    }

    // qtdAmostras is the count read before this box, or 0 in a new lot, so a sample chosen just
    // above is not in it.
    const bool ultimaEtiqueta =
        qtdAmostras == l("TOTAL_AMOSTRAS") || produzido + media >= quantidadeProduzir;

    // Runs with vERRO empty, ERROR_0018 or ERROR_0020 alike; only the refusals before the lot was
    // chosen keep the pre-label from being updated.
    Query &altera = m_q->Q_AlteraPreEtiqueta;
    altera.bind(QStringLiteral("peso_liquido"), peso, ParamType::Float);
    altera.bind(QStringLiteral("tara"), p_tara, ParamType::Float);
    altera.bind(QStringLiteral("pecas"), quantidadePecas(), ParamType::Integer);
    altera.bind(QStringLiteral("id_lote_separacao"), idLote, ParamType::Float);
    altera.bind(QStringLiteral("data_criacao"), momento, ParamType::DateTime);
    altera.bind(QStringLiteral("sequencia_etiqueta"), sequenciaEtiqueta, ParamType::Float);
    altera.bind(QStringLiteral("amostra"), amostra, ParamType::String);
    altera.bind(QStringLiteral("amostra_automatica"), amostraAutomatica, ParamType::Float);
    altera.bind(QStringLiteral("user_separacao_amostra"), usuarioSeparacao, ParamType::String);
    altera.bind(QStringLiteral("data_separacao_amostra"), dataSeparacao, ParamType::DateTime);
    altera.bind(QStringLiteral("ultima_etiqueta_lote"), ultimaEtiqueta ? 1 : 0, ParamType::Integer);
    altera.bind(QStringLiteral("id_tabela_pcp"), numero_op, ParamType::String);
    altera.bind(QStringLiteral("id_pre_etiqueta"), idPreEtiqueta, ParamType::String);
    altera.execSql();
}
