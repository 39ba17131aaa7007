#pragma once

#include <QString>
#include <chrono>
#include <functional>

// One writer per printer. Every label job for a port (box labels, error labels, reprints)
// runs on that port's own thread, in the order the jobs came, so two labels never interleave
// or overlap on a printer, and a label never waits for a thread to be made. The threads
// live until encerra().
namespace ImpressoraEtiquetas {

// A job: run with true on the port's thread, or with false when it is dropped unrun
// (the printers are closing).
using Trabalho = std::function<void(bool executar)>;

// Queues `trabalho` for `porta` ("GENERIC" in any case is one route; any other text is a
// printer of its own). When the printers are closing, the job is dropped at once.
void enfileira(const QString &porta, Trabalho trabalho);

// The printers close: jobs not started are dropped, the running ones are told to stop
// (parando()) and waited for, up to `espera` in all. Idempotent; later jobs are dropped.
void encerra(std::chrono::milliseconds espera = std::chrono::seconds(5));

// Whether the printers are closing: a job's waits (a database away, a message) end.
bool parando();

// For tests: the printers work again after encerra().
void reabre();

} // namespace ImpressoraEtiquetas
