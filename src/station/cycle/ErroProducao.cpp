// The error path of a failed box and the row of an unexpected failure.
#include "CicloCaixa.h"

#include "ConsultasThread.h"
#include "DatabaseError.h"
#include "ErrosProducao.h"
#include "RotinasPeriferico.h"
#include "StationMetrics.h"
#include "U_KORVA.h"


using namespace CicloSupport;
using namespace ErrosProducao;

namespace {

bool conexaoPerdida(const std::exception &falha)
{
    const auto *erro = dynamic_cast<const DatabaseError *>(&falha);
    return erro && erro->isConnectionLost();
}

} // namespace

// The pre-label of the row: none when the reading had none, or when it does not exist.
Variant CicloCaixa::preEtiquetaDoErro() const
{
    if (FNumeroCaixa.isEmpty() || vERRO.startsWith(QLatin1String("ERROR_0004")))
        return {};
    bool ok = false;
    const qlonglong id = FNumeroCaixa.trimmed().toLongLong(&ok);
    return ok ? Variant(QString::number(id)) : Variant();
}

// A box row id drawn but never written must not mark the pre-label as recorded.
Variant CicloCaixa::loteEntradaDaLinha() const
{
    return vIdLoteEntrada > 0 && m_loteEntradaGravado ? Variant(vIdLoteEntrada) : Variant();
}

void CicloCaixa::GravaErroProducao()
{
    if (vERRO.isEmpty())
        return;
    log(QStringLiteral("Processo de ERRO"));

    log(QStringLiteral("Gerando Producao Automatica"));
    const double id = InsereLinhaDeErro();
    StationMetrics::boxRefused(vERRO);
    log(QStringLiteral("Producao Automatica Gerado"));

    if (vImprimiEtiquetaErro == 1) {
        // The label's number is the row's id, so the label leads back to the row.
        log(QStringLiteral("Inicio Impressao Erro"));
        if (m_ctx.impressaoErro)
            m_ctx.impressaoErro(1, QString::number(qlonglong(id)), idioma_padrao);
        log(QStringLiteral("Fim Impressao Erro"));
    }

    if (vEsteira == QLatin1String("Torfresma") && m_ctx.respondeControlador)
        m_ctx.respondeControlador(QStringLiteral("400: ") + vERRO);
    if (m_ctx.aguardandoEAtualizar)
        m_ctx.aguardandoEAtualizar();
    log(QStringLiteral("Refresh Atualiza Tela"));
}

double CicloCaixa::InsereLinhaDeErro()
{
    const bool aguarda =
        !FRetorno.isEmpty() && vEsteira != QLatin1String("Torfresma") && !caixaGravada();
    for (;;) {
        try {
            return InsereProducaoAutomatica(
                vERRO, vLinhaProducao != 0 ? Variant(vLinhaProducao) : Variant(),
                numero_op.isEmpty() ? Variant() : Variant(numero_op), loteEntradaDaLinha());
        } catch (const DatabaseError &falha) {
            if (!aguarda || !falha.isConnectionLost())
                throw;
            log(QStringLiteral("Banco de dados perdido antes da linha de erro da caixa, tentada "
                               "de novo: ") +
                falha.message());
            if (m_ctx.aguardandoBanco)
                m_ctx.aguardandoBanco();
            if (esperaReconexao())
                throw;
        }
    }
}

std::function<void()> CicloCaixa::sinalDeVida() const
{
    return [parar = m_ctx.pararSolicitado] {
        if (parar)
            parar();
    };
}

bool CicloCaixa::RegistraFalhaInesperada(const std::exception &falha)
{
    const bool semBanco = conexaoPerdida(falha);
    const QString texto = vERRO.isEmpty() ? QString::fromUtf8(falha.what()).trimmed() : vERRO;
    // The controller is never left waiting for the box it sent.
    if (!FRetorno.isEmpty() && vEsteira == QLatin1String("Torfresma") &&
        m_ctx.respondeControlador) {
        try {
            m_ctx.respondeControlador(QStringLiteral("400: ") + texto);
        } catch (...) {
        }
    }
    if (!semBanco) {
        try {
            if (m_ctx.marcaFalhaThread)
                m_ctx.marcaFalhaThread();
        } catch (...) {
        }
    }
    log(QStringLiteral("Falha: ") + texto);
    for (;;) {
        try {
            InsereProducaoAutomatica(vERRO, vLinhaProducao, Variant(), loteEntradaDaLinha());
            StationMetrics::boxRefused(texto);
            break;
        } catch (const std::exception &e) {
            // Without its database the box's row waits for it; any other failure ends the
            // thread without the row.
            if (!semBanco || !conexaoPerdida(e) || esperaReconexao())
                break;
        } catch (...) {
            break;
        }
    }
    try {
        if (m_ctx.aguardandoEAtualizar)
            m_ctx.aguardandoEAtualizar();
    } catch (...) {
    }
    return semBanco;
}

void CicloCaixa::RegistraFalhaInicio(const QString &erro, const Variant &idLinha)
{
    // no box yet: no pre-label, box row, order or production date on this row
    ZeraVariaveisThread();
    vERRO = erro;
    InsereProducaoAutomatica(vERRO, idLinha, Variant(), Variant());
}

bool CicloCaixa::esperaReconexao() const
{
    return pausaInterrompivel(m_ctx.pausaReconexaoMs, m_ctx.pararSolicitado);
}
