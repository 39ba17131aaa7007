#pragma once

#include "RecepcaoControlador.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// The complete messages of a line controller's link, between the link's network thread and
// the reading thread: each replaces the screen's reception slot as it comes, is queued in
// arrival order and taken once. A message equal to the last one taken (vControleValor) is
// skipped and logged: the controller lines are edge-triggered. The queue is the run's own,
// or one the screen keeps across runs (RecepcaoControlador::pendentes). Thread-safe.
class FilaControlador
{
public:
    struct Mensagem
    {
        QString texto;
        quint64 conexao = 0;   // the connection it came on, for an answer
        bool repetida = false; // equal to the last one taken (entregaRepetidas)
        QString anterior;      // the last one taken before it
    };
    using Log = std::function<void(const QString &)>;

    FilaControlador(RecepcaoControlador recepcao, std::function<bool()> pararSolicitado, Log log);

    void recebe(const QString &texto, quint64 conexao = 0); // the link's network thread

    // The repeats `quais` accepts are handed on, marked, instead of skipped: a reading sent
    // again when its answer was not heard, a message that names no box. Before the link starts.
    void entregaRepetidas(std::function<bool(const QString &texto)> quais)
    {
        m_entregaRepetidas = std::move(quais);
    }

    // The next message not equal to the last one taken, now the last one taken; none once
    // the thread is asked to stop or the queue is closed.
    std::optional<Mensagem> proxima();

    // A message proxima() gave that no box was made of after all: first in line again, and
    // the one before it the last one taken again.
    void devolve(const Mensagem &mensagem);

    // Ends a wait in proxima(); messages not taken are logged as dropped, or wait in the
    // screen's queue for the next run.
    void fecha();

private:
    void log(const QString &linha) const;

    RecepcaoControlador m_recepcao;
    std::function<bool()> m_parar;
    Log m_log;

    const bool m_guardaAoFechar; // the queue outlives the run
    const std::shared_ptr<MensagensPendentes> m_pendentes;
    bool m_fechado = false; // under the queue's lock
    std::function<bool(const QString &)> m_entregaRepetidas; // none: every repeat skipped
};

struct MensagensPendentes
{
    std::mutex lock;
    std::condition_variable chegou;
    std::deque<FilaControlador::Mensagem> fila;
};
