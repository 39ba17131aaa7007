#pragma once

#include "EtiquetaDevida.h"
#include "TEtiqueta.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>

class Query;

// What a requester keeps of a label job: the job frees itself when it ends, and this flag
// outlives it.
class EtiquetaEmAndamento
{
public:
    EtiquetaEmAndamento() = default;
    explicit EtiquetaEmAndamento(std::shared_ptr<const std::atomic<bool>> terminado)
        : m_terminado(std::move(terminado))
    {
    }
    bool iniciada() const { return m_terminado != nullptr; }
    // True once the job has finished, whatever the outcome.
    bool processoTerminado() const { return m_terminado && m_terminado->load(); }
    // Waits for the end of the job, looking every 10 ms.
    void aguarda() const;

private:
    std::shared_ptr<const std::atomic<bool>> m_terminado;
};

// A label job: one thread per label request. It numbers the box when the request needs
// it, prints each label with the layout the request names, shows any problem to the
// operator, and frees itself. Jobs whose spool switch is off run one at a time (the label
// lock); the others run in parallel with everything.
class TGeraEtiquetaTesteira : public QThread
{
public:
    // Starts a job for a copy of `etq`. Internal labels are not made by this station: the
    // request is printed as it is.
    static EtiquetaEmAndamento CriarEtq(const TEtiqueta &etq, bool etqInterna);
    // A job that is not started: its printer routines alone. CriarEtq makes and starts one.
    TGeraEtiquetaTesteira(const TEtiqueta &etq, bool etqInterna);

    // The pause after each printed label, for the printer to take it: the configuration's
    // label_pause_ms (800 ms unless set) until this replaces it; benchmarks and tests shorten it.
    static void definePausaAposEtiqueta(std::chrono::milliseconds pausa);

    // Printer routines of print files (fixed-width layouts); they report each failure to
    // the operator and go on. 0: sent; 1: failed.
    int ImprimeArquivoPorta(const QString &arquivo, const QString &porta);
    // 0: queued; otherwise the print server's error code.
    int ImprimeArquivoSpool(const QString &arquivo, const QString &impressora);

protected:
    void run() override;

private:
    bool ImprimeEtiqueta();
    // ImprimeEtiqueta, waiting for a database that went away (a server restarting) and
    // printing once it is back: the box is recorded already and must get its label.
    bool ImprimeEtiquetaAguardandoBanco();
    bool ImprimeLayoutFixo(const Query &layout, double idLayout);
    void MostraMensagem();
    void mensagem(const QString &texto, int tamanhoFonte, bool som);

    bool etiquetaImpressa = false;
    bool Impressaodll = false;
    QString mensagemSincronizada;
    int tamanhoFonteMsg = 0;
    bool disparaSomErro = false;
    TEtiqueta etiqueta;
    QString dataBaseNameThread;
    std::shared_ptr<std::atomic<bool>> FprocessoTerminado;
    std::unique_ptr<EtiquetaDevida::EmAndamento> m_devida; // an owed label: held from the request
};
