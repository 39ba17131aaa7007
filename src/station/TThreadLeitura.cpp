#include "TThreadLeitura.h"

#include "BoxReadStep.h"
#include "ConsultasCiclo.h"
#include "LeituraTorfresma.h"
#include "MessageBoxes.h"
#include "Query.h"
#include "TF_ProducaoAutomatizada.h"

#include <QLineEdit>
#include <QMetaObject>
#include <stdexcept>

namespace {

const QString Asuan = QStringLiteral("Asuan");
const QString Aplipack = QStringLiteral("Aplipack");
const QString Torfresma = QStringLiteral("Torfresma");

} // namespace

// --- Create (GUI thread) -------------------------------------------------------------

TThreadLeitura::TThreadLeitura(TF_ProducaoAutomatizada &tela, QLineEdit *edit)
    : m_tela(tela), FEdit(edit)
{
    const Record linha = tela.linhaSelecionada();
    m_vEsteira = linha.value(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString();
    m_reiniciaThread = tela.reiniciaThreadMarcado();

    m_ciclo = std::make_unique<CicloCaixa>(contexto());
    m_ciclo->FRetorno.clear();
    m_ciclo->vImprimiEtiquetaErro =
        static_cast<int>(linha.value(QStringLiteral("IMPRIME_ETIQUETA_ERRO")).toLongLong());

    if (m_vEsteira != Asuan)
        VerificarPerifericos();
    if (!m_leitura) {
        // Only the "Torfresma" controller is driven by this station so far.
        const QString equipamento = m_vEsteira.isEmpty()
                                        ? QStringLiteral("pelo leitor serial e balança")
                                        : QStringLiteral("pela esteira ") + m_vEsteira;
        showMessageBox(QStringLiteral("A leitura de caixas ") + equipamento +
                           QStringLiteral(" ainda não está disponível nesta estação."),
                       QStringLiteral(".:: Advertência ::."), QMessageBox::Warning, QMessageBox::Ok,
                       &tela);
        throw InicioAbortado();
    }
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
    };
    ctx.aguardandoEAtualizar = [this] {
        Aguardando();
        ExecutaBotaoAtualizar();
    };
    const QString porta =
        tela->parametrosProducao().value(QStringLiteral("PORTA_IMPRESSORA_1")).toString();
    ctx.imprimeEtiquetaCaixa = [this, porta](const QString &numeroCaixa) {
        return m_ciclo->ImprimeEtiquetaCaixa(1, numeroCaixa, porta);
    };
    ctx.impressaoErro = [this, porta](int quantidade, const QString &numero, double idioma) {
        return m_ciclo->ImpressaoErro(quantidade, numero, idioma, porta);
    };
    ctx.pararSolicitado = [this] { return isInterruptionRequested(); };
    ctx.marcaFalhaThread = [tela, reinicia = m_reiniciaThread] {
        tela->vErroThread = true;
        tela->vReiniciaThread = reinicia;
    };
    return ctx;
}

void TThreadLeitura::VerificarPerifericos()
{
    const Record linha = m_tela.linhaSelecionada();
    Query q;
    q.setSql(QString::fromUtf8(CycleSql::Q_LinhaProducao));
    q.bind(QStringLiteral("id_linha_producao"), linha.value(QStringLiteral("ID_LINHA_PRODUCAO")),
           ParamType::Integer);
    q.open();

    if (linha.value(QStringLiteral("DESCRICAO")).toString() == QLatin1String("TODAS") &&
        !m_tela.validaTodasLinhasAplipack().isEmpty())
        m_vEsteira = Aplipack;

    if (m_vEsteira == Torfresma) {
        // No line row, or no port on it, leaves the port at 0: the operator is told the
        // port could not be opened.
        const qlonglong porta =
            q.eof() ? 0 : q.value(QStringLiteral("PORT_AUTOMATIZACAO")).toLongLong();
        LeituraTorfresma::Linha link;
        link.porta = porta > 0 && porta <= 65535 ? static_cast<quint16>(porta) : 0;
        link.host = q.eof() ? QString() : q.value(QStringLiteral("HOST_AUTOMATIZACAO")).toString();
        TF_ProducaoAutomatizada *tela = &m_tela;
        LeituraTorfresma::Recepcao recepcao;
        recepcao.recebido = [tela](const QString &leitura) {
            tela->ssServerAutomatizacaoClientRead(leitura);
        };
        recepcao.vControleValor = [tela] {
            return tela->receptionSlots().value(ReceptionSlots::vControleValor);
        };
        recepcao.setVControleValor = [tela](const QString &texto) {
            tela->receptionSlots().set(ReceptionSlots::vControleValor, texto);
        };
        m_leitura = std::make_unique<LeituraTorfresma>(
            std::move(recepcao), [this] { return isInterruptionRequested(); }, link,
            [tela](const QString &mensagem) { tela->Monitoragem(mensagem); }, &m_tela);
    }
}

// --- Execute (the thread) ------------------------------------------------------------

void TThreadLeitura::Execute()
{
    IniciaExecucao();
    while (!isInterruptionRequested()) {
        try {
            ExecutaCiclo();
        } catch (const std::exception &falha) {
            // "400" answer, failure row, screen flags, refresh; a lost database ends the box only
            if (!m_ciclo->RegistraFalhaInesperada(falha))
                break;
        } catch (...) {
            m_ciclo->RegistraFalhaInesperada(std::runtime_error("falha desconhecida"));
            break;
        }
    }
    EncerraExecucao(); // runs in every case
}

void TThreadLeitura::IniciaExecucao()
{
    m_tela.LimpaMonitoragem();
    Log(QStringLiteral("Inicio Processo - Execute "));
    Aguardando();
    m_ciclo->FStringAnterior.clear();
    Log(QStringLiteral("Inicia While Inicial"));
}

void TThreadLeitura::ExecutaCiclo()
{
    CicloCaixa &ciclo = *m_ciclo;
    Log(QStringLiteral("ZeraVariaveisThread"));
    ZeraVariaveisThread();

    ciclo.FRetorno = m_leitura->LeituraCaixa(ciclo.vERRO);
    if (!ciclo.FRetorno.isEmpty()) {
        Log(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + ciclo.FRetorno);
        Sincronizar();
        if (m_vEsteira == Asuan)
            ciclo.FStringAnterior = ciclo.FRetorno;
        Log(QStringLiteral("Alimento String Anterior: ") + ciclo.FStringAnterior);
        ciclo.ValidaPreEtiqueta();
        ciclo.ValidaPesoPecas();
        ciclo.GravaCaixa(); // GravaSeparacaoLote and GravaProducao, whole or not at all
        ciclo.FinalizaGravacao();
    }
    if (!ciclo.vERRO.isEmpty())
        ciclo.GravaErroProducao();
}

void TThreadLeitura::EncerraExecucao()
{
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

void TThreadLeitura::EscreveTagWrite(const QString &valor)
{
    (void)valor; // no "Asuan" controller is driven by this station yet
}

void TThreadLeitura::DesconectarThread()
{
    // Closing the links frees their ports before the next start (they are closed when this
    // returns) and ends the read step's wait.
    if (m_leitura)
        m_leitura->fechaLinks();
}

// --- status and log (queued to the GUI thread) -----------------------------------------

void TThreadLeitura::Log(const QString &mensagem)
{
    m_tela.Monitoragem(mensagem);
}

void TThreadLeitura::mostraStatus(const QString &texto)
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
    if (m_vEsteira == Aplipack)
        mostraStatus(QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."));
    else if (m_vEsteira == Asuan)
        mostraStatus(QStringLiteral("ERP Disponível - Aguardando Retorno..."));
    else
        mostraStatus(QStringLiteral("ERP Disponível - Aguardando..."));
}

void TThreadLeitura::Sincronizar()
{
    if (m_vEsteira == Aplipack)
        mostraStatus(QStringLiteral("Executando Processo..."));
    else if (m_vEsteira == Asuan)
        mostraStatus(QStringLiteral("Processando Retorno..."));
    else
        mostraStatus(QStringLiteral("Lendo Peso..."));
}

void TThreadLeitura::ExecutaBotaoAtualizar()
{
    m_tela.agendaAtualizacao(); // coalesced: the box's answer never waits for the grid
}
