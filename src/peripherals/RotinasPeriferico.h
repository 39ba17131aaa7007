#pragma once

#include <QString>
#include <functional>

class QAbstractSocket;
class QWidget;

// The port routines of the station's peripherals (scale, reader, controller client), and
// the warnings they show. They run on the GUI thread while the reading thread is being
// created: they may show message boxes and let the GUI thread run while they wait.

// "Porta de Comunicação parametrizada "<name>" não existe ou está indisponível."
void avisoPortaIndisponivel(const QString &nomePorta, QWidget *janela = nullptr);

// Waits up to 600 ms, letting the GUI thread run, for a client link to become active (it
// ends as soon as it is). Not active: the unavailable-port warning with "host:port" as the
// port's name, and false. `ativo` may be asked from the GUI thread only.
// A pause of `ms` on the calling thread that ends early once `parar` holds (looked at every
// 50 ms at most); true when the thread was asked to stop. An empty `parar` never stops it.
bool pausaInterrompivel(int ms, const std::function<bool()> &parar);

bool VerificaConexaoSocket(const std::function<bool()> &ativo, const QString &host, quint16 porta,
                           QWidget *janela = nullptr);
// The same for a socket of the GUI thread: active is connected.
bool VerificaConexaoSocket(QAbstractSocket &socket, QWidget *janela = nullptr);
