#pragma once

#include <QString>
#include <functional>

// How a label job's operator message reaches people. With an operator (the default) it
// is the standard message form, shown on the GUI thread while the job waits for Ok. A
// station started unattended has no one to press Ok: there the text also goes to the
// station's monitor log and to standard error, and the form closes itself after the
// configured time, so the line goes on as it would after Ok.
namespace MensagemEtiqueta {

// Set by the station as it is told whether it runs unattended; process-wide.
void defineSemOperador(bool semOperador);
bool semOperador();
// The station's monitor log (empty: none).
void defineRegistro(std::function<void(const QString &)> registro);

// A line for the station's monitor log and standard error, with no form: what a job waits
// for on its own (any thread).
void registra(const QString &texto);

// Shows the message and returns once it is closed. Callable from any thread but the GUI
// thread's own waits (the job threads call it).
void mostra(const QString &texto, int tamanhoFonte, bool disparaSom);

} // namespace MensagemEtiqueta
