#pragma once

#include "BoxReadStep.h"
#include "ControllerServerLink.h"
#include "FilaControlador.h"
#include "RecepcaoControlador.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;

// "Torfresma" conveyor: the controller connects to the station and sends each box's
// reading string; the station answers "200: Transação OK" or "400: " and the error text,
// in the Windows code page, with no framing. Every complete reading of every connection
// is queued in arrival order and taken once; the answers of a box go back to the
// connection its reading came from.
class LeituraTorfresma : public BoxReadStep
{
public:
    // What the screen keeps of the link; `recebido` is ssServerAutomatizacaoClientRead.
    using Recepcao = RecepcaoControlador;

    // The line's link settings: port_automatizacao and host_automatizacao.
    struct Linha
    {
        quint16 porta = 0;
        QString host; // blank: a controller may connect from any address
    };

    using Log = std::function<void(const QString &)>; // the screen's monitor log; any thread

    // The link set-up, on the GUI thread: resolves the line's host and listens on its port
    // on a network thread of the step's own. When the port cannot be opened (or is 0: none
    // set) or the host has no address, the operator is told and the step goes on without a
    // link (it then waits until it is asked to stop).
    LeituraTorfresma(Recepcao recepcao, std::function<bool()> pararSolicitado, const Linha &linha,
                     Log log, QWidget *janelaAvisos);
    ~LeituraTorfresma() override; // closes the links

    // The next queued reading; the empty text once the thread is asked to stop or the links
    // closed. A reading equal to the last one (the controller did not hear its answer) is
    // not a second box: one whose box the rules refused gets that answer again here; any other
    // goes to the cycle, which answers a recorded box again without a second row.
    QString LeituraCaixa(QString &vERRO, int &vLinhaProducao) override;
    // To the connection of the reading last taken, while it is open; else logged.
    void respondeControlador(const QString &resposta) override;
    // Takes no further reading and ends a wait in LeituraCaixa; the connections stay open
    // for the answer of the box in hand, until fechaLinks.
    void encerraLeituras() override;
    // Closes the listener and the connections and ends the network thread (the port is
    // free on return); ends a wait in LeituraCaixa. Readings not taken yet are logged as
    // dropped.
    void fechaLinks() override;
    // The line's port while it could not be opened (taken, or nothing set), with the
    // socket's reason; listening is tried again until it is open.
    QString equipamentoAusente() const override;
    QString religaEquipamento() override;

    const ControllerServerLink &link() const { return *m_link; }

private:
    bool escuta(QString &erro);

    FilaControlador m_fila;
    const Linha m_linha;
    mutable std::mutex m_abertura; // listening, closing and m_ausente
    QString m_ausente;
    bool m_fechado = false;
    std::atomic<quint64> m_conexaoAtual{0}; // of the reading being processed; 0: none
    std::mutex m_respostaLock;
    QString m_ultimaResposta; // the answer of the last reading taken; empty: none yet
    Log m_log;

    std::unique_ptr<ControllerServerLink> m_link; // last: its thread ends before the rest goes
};
