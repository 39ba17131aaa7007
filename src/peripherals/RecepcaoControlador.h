#pragma once

#include <QString>
#include <functional>
#include <memory>

struct MensagensPendentes; // FilaControlador.h

// What the screen keeps of a line controller's link: the reception slot each complete
// message replaces (from the link's network thread), and vControleValor, the last message
// a read step took, which makes the controller lines edge-triggered. Any thread.
struct RecepcaoControlador
{
    std::function<void(const QString &)> recebido;
    std::function<QString()> vControleValor;
    std::function<void(const QString &)> setVControleValor;
    // Where a controller that never resends keeps its messages across the runs of the reading
    // thread (none: each run's queue is its own, and its end drops what it did not take).
    std::shared_ptr<MensagensPendentes> pendentes;
};
