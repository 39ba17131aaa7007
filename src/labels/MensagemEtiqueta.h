#pragma once

#include <QString>
#include <functional>

// How a label job's operator message reaches people. With an operator (the default) it
// is the standard message form, shown on the GUI thread while the job waits for Ok (or
// until the printers close). A station started unattended has no one to press Ok: there the
// text goes to the station's monitor log and to standard error, the form is shown without
// waiting and closes itself after the configured time, and the line goes on at once.
namespace MensagemEtiqueta {

// Set by the station as it is told whether it runs unattended; process-wide.
void defineSemOperador(bool semOperador);
bool semOperador();
// The station's monitor log (empty: none).
void defineRegistro(std::function<void(const QString &)> registro);

// A line for the station's monitor log and standard error, with no form: what a job waits
// for on its own (any thread).
void registra(const QString &texto);

// A warning about the printing that must not hold the caller: logged as registra does, and
// with an operator also shown in the message form, without waiting for Ok.
void avisa(const QString &texto);

// Shows the message and returns once it is closed. Callable from any thread but the GUI
// thread's own waits (the job threads call it).
void mostra(const QString &texto, int tamanhoFonte, bool disparaSom);

} // namespace MensagemEtiqueta
