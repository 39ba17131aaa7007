#pragma once

#include "EtiquetaDevida.h"
#include "TEtiqueta.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class Query;

// What a requester keeps of a label job: the job frees itself when it ends, and this state
// outlives it.
class EtiquetaEmAndamento
{
public:
    struct Estado
    {
        std::mutex lock;
        std::condition_variable terminou;
        bool terminado = false;
        bool impressa = false; // the printer took the label's bytes
    };

    EtiquetaEmAndamento() = default;
    explicit EtiquetaEmAndamento(std::shared_ptr<Estado> estado) : m_estado(std::move(estado)) {}
    bool iniciada() const { return m_estado != nullptr; }
    // True once the job has finished, whatever the outcome.
    bool processoTerminado() const;
    // Whether a printer took the label (once finished).
    bool impressa() const;
    // Waits for the end of the job.
    void aguarda() const;
    // The same, calling `enquantoEspera` every 100 ms of the wait (a waiting thread's sign of
    // life for the watchdog).
    void aguarda(const std::function<void()> &enquantoEspera) const;

private:
    std::shared_ptr<Estado> m_estado;
};

// A label job. It numbers the box when the request needs it, prints each label with the
// layout the request names on the thread of the request's printer (ImpressoraEtiquetas: one
// writer per printer), shows any problem to the operator, and frees itself. Jobs whose
// spool switch is off also run one at a time across printers (the label lock).
//
// A label whose bytes a printer took is never sent again: the box's owed mark goes at that
// moment, and what fails afterwards (the layout's use stamp, a later row) is reported with
// the label counted as printed. Waiting for a lost database covers only what comes before.
class TGeraEtiquetaTesteira
{
public:
    // Queues a job for a copy of `etq` on its printer. Internal labels are not made by this
    // station: the request is printed as it is.
    static EtiquetaEmAndamento CriarEtq(const TEtiqueta &etq, bool etqInterna);
    // A job that is not queued: its printer routines alone. CriarEtq makes and queues one.
    TGeraEtiquetaTesteira(const TEtiqueta &etq, bool etqInterna);

    // The pause after each printed label, for the printer to take it: the configuration's
    // label_pause_ms (800 ms unless set) until this replaces it; benchmarks and tests shorten it.
    static void definePausaAposEtiqueta(std::chrono::milliseconds pausa);

    // Printer routines of print files (fixed-width layouts); they report each failure to
    // the operator and go on. 0: sent; 1: failed.
    int ImprimeArquivoPorta(const QString &arquivo, const QString &porta);
    // 0: queued; otherwise the print server's error code.
    int ImprimeArquivoSpool(const QString &arquivo, const QString &impressora);

    // The run, on the printer's thread.
    void Execute();

private:
    bool ImprimeEtiqueta();
    // ImprimeEtiqueta, waiting for a database that went away (a server restarting) and
    // printing once it is back, as long as no byte of the label has gone to the printer.
    bool ImprimeEtiquetaAguardandoBanco();
    // Runs `passo`, waiting for a database that went away (a server restarting) and running
    // it again once it is back, unless the printers close. Once the label's bytes went to
    // the printer, a database failure is told and the label counts as printed.
    bool AguardandoBanco(const std::function<bool()> &passo);
    bool ImprimeLayoutFixo(const Query &layout, double idLayout);
    // The printer route took the label's bytes: an owed label is owed no more.
    void registraEnvio();
    bool interrompido() const;
    void MostraMensagem();
    void mensagem(const QString &texto, int tamanhoFonte, bool som);

    bool etiquetaImpressa = false;
    bool Impressaodll = false;
    QString mensagemSincronizada;
    int tamanhoFonteMsg = 0;
    bool disparaSomErro = false;
    TEtiqueta etiqueta;
    QString dataBaseNameThread;
    bool m_enviada = false;    // the printer took bytes of the label in hand
    QString m_ultimaMensagem;  // why the label in hand was not printed
    bool m_impossivel = false; // its layout can never make it (LayoutInvalido, no layout)
    bool m_reclamada = false;  // this session holds the owed label's claim
    std::shared_ptr<EtiquetaEmAndamento::Estado> FprocessoTerminado;
};
