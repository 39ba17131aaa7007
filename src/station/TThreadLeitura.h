#pragma once

#include "CicloCaixa.h"
#include "ReadingThread.h"
#include "ReceptionSlots.h"

#include <QElapsedTimer>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

class BoxReadStep;
class QLineEdit;
class TF_ProducaoAutomatizada;

// The station's reading thread: box after box, from the line's read step through the
// box cycle to the production or error rows, until the screen asks it to stop or an
// unexpected failure ends it. One per start of the station; it deletes itself once
// finished (the screen connects that).
class TThreadLeitura : public ReadingThread
{
    Q_OBJECT
public:
    // Create: on the GUI thread, suspended. Opens the line's links. Throws
    // InicioAbortado when the line's equipment cannot be driven (the operator is told).
    TThreadLeitura(TF_ProducaoAutomatizada &tela, QLineEdit *FEdit);
    ~TThreadLeitura() override;

    QString vEsteira() const override { return m_vEsteira; }
    void ZeraVariaveisThread() override;
    void setUtilizaRendimento(const Variant &value) override;
    void setIdioma(int idioma) override;
    void ParaEsteira() override;
    void DesconectarThread() override;
    bool caixaAguardaBanco() const override { return m_caixaAguardaBanco; }

protected:
    void run() override { Execute(); }

private:
    void Execute();
    bool pararSolicitado(); // the stop request, looked at: the watchdog's sign of life
    bool AguardaEquipamento();
    void IniciaExecucao();
    void VerificaImpressoraDaEstacao();
    void ContaEtiquetasDevidas();
    void AtualizaEtiquetasDevidas();
    void ExecutaCiclo();
    bool SemPerderCaixa(const ReceptionSlots::CaixaEmMaos &caixa,
                        const std::function<void()> &passo);
    void EncerraExecucao();
    void VerificarPerifericos();
    void LiberaReferencias();
    void Log(const QString &mensagem);
    void Aguardando();
    void Sincronizar();
    void ExecutaBotaoAtualizar();
    void mostraStatus(QString (BoxReadStep::*status)());
    void mostraTexto(const QString &texto);
    ContextoCiclo contexto();

    TF_ProducaoAutomatizada &m_tela;
    QPointer<QLineEdit> FEdit;
    QString m_vEsteira;
    std::atomic<bool> m_caixaAguardaBanco{false}; // a "Torfresma" box waits for its database
    bool m_reiniciaThread = false;         // the screen's option when the thread was created
    bool m_temParametrosImpressao = false; // the station's parameter row, when created
    QString m_portaImpressora;             // its PORTA_IMPRESSORA_1
    std::unique_ptr<CicloCaixa> m_ciclo;
    QElapsedTimer m_inicioCaixa; // the box in hand's reading was taken
    std::shared_ptr<BoxReadStep> m_leitura; // shared with the status steps queued to the screen
};
