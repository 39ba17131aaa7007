#include "TThreadLeitura.h"

#include "BoxReadStep.h"
#include "DatabaseError.h"
#include "EtiquetaDevida.h"
#include "EventLog.h"
#include "LayoutEtiqueta.h"
#include "LeiturasCaixa.h"
#include "MensagemEtiqueta.h"
#include "StationConfig.h"
#include "StationMetrics.h"
#include "TF_ProducaoAutomatizada.h"
#include "VerificaImpressora.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMetaObject>
#include <QScopeGuard>
#include <mutex>
#include <stdexcept>

namespace {

const QString AguardandoEquipamento = QStringLiteral("Aguardando equipamento: ");
const QString AguardandoBanco = QStringLiteral("Aguardando o banco de dados...");

} // namespace

// --- Create (GUI thread) -------------------------------------------------------------

TThreadLeitura::TThreadLeitura(TF_ProducaoAutomatizada &tela, QLineEdit *edit)
    : m_tela(tela), FEdit(edit)
{
    // the log starts with this thread, its links' set-up and their warnings included
    m_tela.LimpaMonitoragem();
    const Record linha = tela.linhaSelecionada();
    m_vEsteira = linha.value(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString();
    m_reiniciaThread = tela.reiniciaThreadMarcado();

    m_ciclo = std::make_unique<CicloCaixa>(contexto());
    m_ciclo->FRetorno.clear();
    m_ciclo->vImprimiEtiquetaErro =
        static_cast<int>(linha.value(QStringLiteral("IMPRIME_ETIQUETA_ERRO")).toLongLong());

    VerificarPerifericos();
    m_ciclo->vEsteira = m_vEsteira;
}

TThreadLeitura::~TThreadLeitura() = default;

ContextoCiclo TThreadLeitura::contexto()
{
    TF_ProducaoAutomatizada *tela = &m_tela;
    ContextoCiclo ctx;
    ctx.linhaSelecionada = tela->linhaSelecionada();
    ctx.processoAtual = tela->processoAtual();
    ctx.estacao = tela->estacao();
    ctx.parametros = [tela] { return tela->parametros(); };
    ctx.reabreParametros = [tela](const Variant &codigoEmpresa) {
        return tela->ReabreQ_Parametros(codigoEmpresa);
    };
    ctx.log = [tela](const QString &mensagem) { tela->Monitoragem(mensagem); };
    ctx.respondeControlador = [this](const QString &resposta) {
        if (m_leitura)
            m_leitura->respondeControlador(resposta);
        if (m_inicioCaixa.isValid())
            StationMetrics::answerSent(double(m_inicioCaixa.nsecsElapsed()) / 1e9);
    };
    ctx.aguardandoEAtualizar = [this] {
        Aguardando();
        ExecutaBotaoAtualizar();
    };
    const Record parametrosProducao = tela->parametrosProducao();
    const QString porta = parametrosProducao.value(QStringLiteral("PORTA_IMPRESSORA_1")).toString();
    m_temParametrosImpressao = !parametrosProducao.isEmpty();
    m_portaImpressora = porta;
    ctx.portaEtiquetaDevida = porta;
    ctx.imprimeEtiquetaCaixa = [this, porta](const QString &numeroCaixa) {
        const bool impressa = m_ciclo->ImprimeEtiquetaCaixa(1, numeroCaixa, porta);
        if (!impressa || !m_ciclo->v_gera_etiqueta.impressa())
            AtualizaEtiquetasDevidas(); // one more owed
        return impressa;
    };
    ctx.reimprimeEtiquetaDevida = [this, tela, porta,
                                   estacao = ctx.estacao](double idLoteEntrada) {
        const EtiquetaEmAndamento job = LayoutEtiqueta::reimprimeDevida(
            QStringLiteral("Data_Base"), idLoteEntrada, estacao, porta);
        if (!job.iniciada())
            return;
        tela->Monitoragem(QStringLiteral("Etiqueta devida impressa com a caixa apresentada de "
                                         "novo"));
        job.aguarda([this] { pararSolicitado(); });
        AtualizaEtiquetasDevidas(); // one fewer when it printed
    };
    ctx.impressaoErro = [this, porta](int quantidade, const QString &numero, double idioma) {
        return m_ciclo->ImpressaoErro(quantidade, numero, idioma, porta);
    };
    ctx.pararSolicitado = [this] { return pararSolicitado(); };
    ctx.prazoBancoMs = StationConfig::current().databaseRetryMs;
    ctx.aguardandoBanco = [this] {
        m_caixaAguardaBanco = m_vEsteira == QLatin1String("Torfresma");
        mostraTexto(AguardandoBanco);
    };
    ctx.marcaFalhaThread = [tela, reinicia = m_reiniciaThread] {
        tela->vErroThread = true;
        tela->vReiniciaThread = reinicia;
    };
    return ctx;
}

void TThreadLeitura::VerificarPerifericos()
{
    LigacaoThread ligacao;
    ligacao.pararSolicitado = [this] { return pararSolicitado(); };
    ligacao.FStringAnterior = [this] { return m_ciclo->FStringAnterior; };
    ligacao.registraFalhaInicio = [this](const QString &erro, const Variant &idLinha,
                                         bool gravaLinha) {
        m_ciclo->vERRO = erro;
        if (!gravaLinha)
            return;
        try {
            m_ciclo->RegistraFalhaInicio(erro, idLinha);
        } catch (const std::exception &e) {
            // the start fails all the same, without its row
            Log(QStringLiteral("Falha: ") + QString::fromUtf8(e.what()));
        }
    };
    m_leitura = criaLeituraCaixa(m_tela, m_vEsteira, std::move(ligacao));
}

// --- Execute (the thread) ------------------------------------------------------------

// Every wait of the thread (the read steps', the database's, the label's) looks at the stop
// request every 100 ms at most: that is where it shows the watchdog it is alive.
bool TThreadLeitura::pararSolicitado()
{
    m_tela.marcaSinalLeitura();
    return isInterruptionRequested();
}

void TThreadLeitura::Execute()
{
    m_tela.marcaSinalLeitura();
    // What the station has to say of its printer and its owed labels does not wait for the
    // line's equipment.
    VerificaImpressoraDaEstacao();
    ContaEtiquetasDevidas();
    // With an operator, a start that failed is his to repeat; unattended, equipment that is
    // not there yet is waited for.
    const bool aguarda = m_reiniciaThread || m_leitura->falhaInicio().isEmpty();
    if (aguarda && !AguardaEquipamento()) {
        EncerraExecucao(); // stopped while waiting: nothing was taken
        return;
    }
    if (!m_leitura->falhaInicio().isEmpty()) {
        // The links could not be set up: the line is not told the station is ready and no
        // cycle runs. With an operator the station stops for good (his to start again);
        // unattended it tries again after the pause (a PLC still coming up, say).
        m_tela.Avisa(QStringLiteral("Falha ao iniciar: ") + m_leitura->falhaInicio());
        m_tela.vErroThread = true;
        m_tela.vReiniciaThread = m_reiniciaThread;
        EncerraExecucao();
        return;
    }
    IniciaExecucao();
    while (!pararSolicitado()) {
        try {
            ExecutaCiclo();
        } catch (const std::exception &falha) {
            // the row waits for a lost database: the status says so until it is written
            if (const auto *erro = dynamic_cast<const DatabaseError *>(&falha);
                erro && erro->isConnectionLost()) {
                mostraTexto(AguardandoBanco);
                EventLog::error(QStringLiteral("Banco de dados perdido: ") +
                                QString::fromUtf8(falha.what()) +
                                QStringLiteral("; a caixa aguarda a volta do banco ([database] "
                                               "conninfo, KORVA_DB_CONNINFO)"));
            }
            // "400" answer, failure row, screen flags, refresh; a lost database ends the box only
            if (!m_ciclo->RegistraFalhaInesperada(falha)) {
                EventLog::error(QStringLiteral("Falha da leitura: ") +
                                QString::fromUtf8(falha.what()));
                break;
            }
        } catch (...) {
            m_ciclo->RegistraFalhaInesperada(std::runtime_error("falha desconhecida"));
            EventLog::error(QStringLiteral("Falha da leitura: falha desconhecida"));
            break;
        }
    }
    EncerraExecucao(); // runs in every case
}

void TThreadLeitura::IniciaExecucao()
{
    Log(QStringLiteral("Inicio Processo - Execute "));
    Aguardando();
    m_ciclo->FStringAnterior.clear();
    Log(QStringLiteral("Inicia While Inicial"));
}

// A printer setting that cannot work is said now, not at the first box; once per kind of
// problem, not at every periodic restart.
void TThreadLeitura::VerificaImpressoraDaEstacao()
{
    static std::mutex lock;
    static QString ultimoAviso;
    const QString problema = VerificaImpressora(m_temParametrosImpressao, m_portaImpressora);
    std::scoped_lock trava(lock);
    if (problema.isEmpty()) {
        ultimoAviso.clear();
        return;
    }
    if (problema == ultimoAviso) {
        Log(QStringLiteral("Etiqueta: ") + problema);
        return;
    }
    ultimoAviso = problema;
    MensagemEtiqueta::avisa(problema);
}

// Labels of boxes this station recorded that no printer took (a station killed between a
// box and its label, a printer that failed): counted, never printed by surprise. Each is
// printed when its box is presented again, or by the operator.
void TThreadLeitura::ContaEtiquetasDevidas()
{
    try {
        const int devidas =
            EtiquetaDevida::conta(QStringLiteral("Data_Base"), m_ciclo->contexto().estacao);
        StationMetrics::owedLabels(devidas);
        if (devidas > 0)
            MensagemEtiqueta::registra(QStringLiteral("Etiquetas devidas: ") +
                                       QString::number(devidas));
    } catch (const std::exception &e) {
        Log(QStringLiteral("Etiquetas devidas não lidas: ") + QString::fromUtf8(e.what()));
    }
}

// The owed labels' gauge after a label that may have changed their number (a query: only
// while the metrics are served, and only after a label that failed or was owed).
void TThreadLeitura::AtualizaEtiquetasDevidas()
{
    if (!StationMetrics::running())
        return;
    try {
        StationMetrics::owedLabels(
            EtiquetaDevida::conta(QStringLiteral("Data_Base"), m_ciclo->contexto().estacao));
    } catch (const std::exception &) {
        // the next start counts them again
    }
}

// Equipment the set-up did not reach (a controller not up yet, its port taken, a reader not
// plugged in, a PLC switched off) is tried again every few seconds, whatever started this
// thread, and the first box is taken once it is there. Meanwhile the status line says what
// the station waits for. False when the thread was asked to stop first.
bool TThreadLeitura::AguardaEquipamento()
{
    QString ausente = m_leitura->equipamentoAusente();
    if (ausente.isEmpty())
        return true;
    const int intervalo = StationConfig::current().equipmentRetryMs;
    QString anunciado;
    while (!ausente.isEmpty()) {
        if (ausente != anunciado) {
            anunciado = ausente;
            const QString texto = AguardandoEquipamento + ausente;
            m_tela.Avisa(texto);
            mostraTexto(texto);
        }
        const QDeadlineTimer proxima(intervalo);
        while (!proxima.hasExpired()) {
            if (pararSolicitado())
                return false;
            msleep(10);
        }
        if (isInterruptionRequested())
            return false;
        ausente = m_leitura->religaEquipamento();
    }
    m_tela.Avisa(QStringLiteral("Equipamento disponível: ") + anunciado);
    return true;
}

void TThreadLeitura::ExecutaCiclo()
{
    CicloCaixa &ciclo = *m_ciclo;
    const auto caixaTerminada = qScopeGuard([this] { m_caixaAguardaBanco = false; });
    Log(QStringLiteral("ZeraVariaveisThread"));
    ZeraVariaveisThread();

    if (const auto guardada = m_tela.receptionSlots().retomaCaixa(m_vEsteira)) {
        Log(QStringLiteral("Caixa em mãos da execução anterior: ") + guardada->leitura);
        ciclo.FRetorno = guardada->leitura;
        ciclo.vERRO = guardada->erro;
        ciclo.vLinhaProducao = guardada->linhaProducao;
        ciclo.vImprimiEtiquetaErro = guardada->imprimeEtiquetaErro;
        ciclo.pesoDaEstacao = guardada->pesoDaEstacao;
    } else {
        ciclo.FRetorno = m_leitura->LeituraCaixa(ciclo.vERRO, ciclo.vLinhaProducao);
        ciclo.pesoDaEstacao = m_leitura->pesoDaEstacao();
        if (const std::optional<int> etiquetaErro = m_leitura->imprimeEtiquetaErro())
            ciclo.vImprimiEtiquetaErro = *etiquetaErro;
    }
    m_inicioCaixa.start(); // the answer's latency counts from the reading taken
    const ReceptionSlots::CaixaEmMaos caixa{m_vEsteira,          ciclo.FRetorno,
                                            ciclo.vERRO,         ciclo.vLinhaProducao,
                                            ciclo.vImprimiEtiquetaErro, ciclo.pesoDaEstacao};
    if (!ciclo.FRetorno.isEmpty()) {
        Log(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + ciclo.FRetorno);
        Sincronizar();
        if (m_leitura->guardaLeituraAnterior())
            ciclo.FStringAnterior = ciclo.FRetorno;
        Log(QStringLiteral("Alimento String Anterior: ") + ciclo.FStringAnterior);
        if (!SemPerderCaixa(caixa, [&] { ciclo.ValidaEGrava(); }))
            return;
        ciclo.FinalizaGravacao();
    }
    if (!ciclo.vERRO.isEmpty())
        SemPerderCaixa(caixa, [&] { ciclo.GravaErroProducao(); });
}

// A step of the box that needs its database: the box recorded whole or not at all, or a
// refused box's error row. False when the thread was stopped while a box not recorded waited
// for its database on a line that waits for no answer: the box, as read, is kept for the next
// run, which takes it first (a controller that waits for its answer sends it again).
bool TThreadLeitura::SemPerderCaixa(const ReceptionSlots::CaixaEmMaos &caixa,
                                    const std::function<void()> &passo)
{
    try {
        passo();
        return true;
    } catch (const DatabaseError &falha) {
        if (!falha.isConnectionLost() || !isInterruptionRequested() ||
            m_vEsteira == QLatin1String("Torfresma") || caixa.leitura.isEmpty() ||
            m_ciclo->caixaGravada())
            throw;
    }
    m_tela.receptionSlots().guardaCaixa(caixa);
    Log(QStringLiteral("Caixa guardada para a próxima execução, sem o banco de dados: ") +
        caixa.leitura);
    return false;
}

void TThreadLeitura::EncerraExecucao()
{
    m_tela.limpaSinalLeitura(); // no thread to watch until the next one starts
    m_ciclo->pesagemAtiva = false;
    if (m_leitura)
        m_leitura->fechaLinks();
    LiberaReferencias();
    requestInterruption();
}

void TThreadLeitura::LiberaReferencias()
{
    // The links belong to the read step and the queries to the cycle; both go with the
    // thread. Nothing is released here.
}

// --- per-box values ------------------------------------------------------------------

void TThreadLeitura::ZeraVariaveisThread()
{
    // data that arrived between boxes on the reader and scale ports is discarded
    m_tela.receptionSlots().clear(ReceptionSlots::vRetornoComPortLeitor);
    m_tela.receptionSlots().clear(ReceptionSlots::vRetornoComPortBalanca);
    m_ciclo->ZeraVariaveisThread();
}

void TThreadLeitura::setUtilizaRendimento(const Variant &value)
{
    m_ciclo->utiliza_rendimento = value;
}

void TThreadLeitura::setIdioma(int idioma)
{
    m_ciclo->idioma = idioma;
}

// --- GUI thread: stop ----------------------------------------------------------------

void TThreadLeitura::ParaEsteira()
{
    if (m_leitura)
        m_leitura->paraEsteira();
}

void TThreadLeitura::DesconectarThread()
{
    // Ends the read step's wait. The links are closed by the end steps at the latest (the
    // next start waits for them); a controller's link stays open until then, so that the
    // box in hand is still answered, however the stop came (the operator, the periodic
    // restart).
    if (m_leitura)
        m_leitura->encerraLeituras();
}

// --- status (queued to the GUI thread) and log (the screen's buffer) -------------------

void TThreadLeitura::Log(const QString &mensagem)
{
    m_tela.Monitoragem(mensagem);
}

// The step's status texts (and the handshake writes of the equipment that has one) run on
// the GUI thread; the step is shared so that a status queued just before the thread ends
// still finds it.
void TThreadLeitura::mostraStatus(QString (BoxReadStep::*status)())
{
    QPointer<QLineEdit> edit = FEdit;
    QMetaObject::invokeMethod(
        &m_tela,
        [edit, status, leitura = m_leitura] {
            const QString texto = (*leitura.*status)();
            if (edit)
                edit->setText(texto);
        },
        Qt::QueuedConnection);
}

void TThreadLeitura::mostraTexto(const QString &texto)
{
    QPointer<QLineEdit> edit = FEdit;
    QMetaObject::invokeMethod(
        &m_tela,
        [edit, texto] {
            if (edit)
                edit->setText(texto);
        },
        Qt::QueuedConnection);
}

void TThreadLeitura::Aguardando()
{
    mostraStatus(&BoxReadStep::Aguardando);
}

void TThreadLeitura::Sincronizar()
{
    mostraStatus(&BoxReadStep::Sincronizar);
}

void TThreadLeitura::ExecutaBotaoAtualizar()
{
    m_tela.agendaAtualizacao(); // coalesced: the box's answer never waits for the grid
}
