#include "CicloCaixa.h"

#include "ConsultasThread.h"
#include "DatabaseError.h"
#include "ErrosProducao.h"
#include "U_KORVA.h"

#include <QDeadlineTimer>

CicloCaixa::CicloCaixa(ContextoCiclo contexto)
    : m_ctx(std::move(contexto)), m_q(std::make_unique<Consultas>())
{
}

CicloCaixa::~CicloCaixa() = default;

void CicloCaixa::ZeraVariaveisThread()
{
    // The screen's reception slots are the thread's to clear.
    vERRO.clear();
    FCodigoProduto.clear();
    FNumeroCaixa.clear();
    FTemperatura.clear();
    FTipoLinha.clear();
    FPecas.clear();
    FPeso.clear();
    FPesoUN.clear();
    FSequencialProduto.clear();
    FRetorno.clear();
    numero_op.clear();
    layout_padrao = true;
    data_producao = Variant();
    data_Validade = Variant();
    data_abate = Variant();
    vIdLoteEntrada = 0;
    m_loteEntradaGravado = false;
    m_leituraJaGravada = false;
    m_loteReenviado = 0;
    m_etiquetaDevida.reset();
    m_momento = QDateTime();
    m_preEtiqueta = Record();
    vPesoPadraoReal = 0;
    vIdProcesso = 0;
}

void CicloCaixa::ValidaEGrava()
{
    // What the read step gave: each try starts from it, as a new box with the same reading.
    const QString leitura = FRetorno, erroLeitura = vERRO;
    const int linha = vLinhaProducao, etiquetaErro = vImprimiEtiquetaErro;
    const bool respondida = vEsteira == QLatin1String("Torfresma");
    const QDeadlineTimer prazo = respondida ? QDeadlineTimer(m_ctx.prazoBancoMs)
                                            : QDeadlineTimer(QDeadlineTimer::Forever);
    for (;;) {
        try {
            ValidaPreEtiqueta();
            ValidaPesoPecas();
            GravaCaixa();
            return;
        } catch (const DatabaseError &falha) {
            if (!falha.isConnectionLost() || prazo.hasExpired())
                throw;
            log(QStringLiteral("Banco de dados perdido durante a caixa, tentada de novo: ") +
                falha.message());
            if (m_ctx.aguardandoBanco)
                m_ctx.aguardandoBanco();
            if (esperaReconexao() || prazo.hasExpired())
                throw;
        }
        ZeraVariaveisThread();
        FRetorno = leitura;
        vERRO = erroLeitura;
        vLinhaProducao = linha;
        vImprimiEtiquetaErro = etiquetaErro;
    }
}

void CicloCaixa::log(const QString &texto) const
{
    if (m_ctx.log)
        m_ctx.log(texto);
}

QDateTime CicloCaixa::agora() const
{
    if (relogio)
        return relogio();
    // Every date of a box derives from one reading of the server's clock.
    return m_momento.isValid() ? m_momento : DataServidor();
}

Record CicloCaixa::parametrosAtuais()
{
    if (m_parametros.isEmpty() && m_ctx.parametros)
        m_parametros = m_ctx.parametros();
    return m_parametros;
}

// Between midnight and the company's start of day the work still belongs to the day before.
// The hour is read from the same clock as the date, so both agree at the boundary.
bool CicloCaixa::inicioDoDiaPendente(const QDateTime &momento)
{
    const QString inicio =
        parametrosAtuais().value(QStringLiteral("HORA_INICIO_DIA")).toString().trimmed();
    if (inicio.isEmpty())
        return false;
    return momento.toString(QStringLiteral("HH:mm")) < inicio;
}

// The production day of a moment: the day before while the company's day has not begun.
QDateTime CicloCaixa::diaDeProducao(const QDateTime &momento)
{
    const QDateTime dia(momento.date(), QTime(0, 0));
    return inicioDoDiaPendente(momento) ? dia.addDays(-1) : dia;
}
