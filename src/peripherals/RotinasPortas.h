#pragma once

#include "TParametrizacaoPeriferico.h"

#include <QString>
#include <QStringList>

class PacketSplitter;
class QObject;
class QSerialPort;
class QWidget;

// The routines that open, probe and close the station's serial ports and scale sockets.
// They run on the GUI thread while the reading thread is being created (they may show
// message boxes), and on the thread of the device when it is closed. A "device" is a
// serial port, a TCP socket or a TCP server; the routines look at its class.

// The module's temporary folder (created when missing), ending in "/".
QString DiretorioTemporario();

// Opens the scale's serial port or connects its TCP socket from the parameters. True only
// when a serial port was opened; a socket's connection is checked by VerificaConexaoSocket.
bool AbrePortaBalanca(QObject *dispositivo, const TParametrizacaoPeriferico &parametros,
                      QWidget *janela = nullptr);
// Opens the reader's serial port, its packets cut at the reader's start and stop strings.
bool AbrePortaLeitor(QObject *dispositivo, PacketSplitter &pacotes,
                     const TParametrizacaoPeriferico &parametros, QWidget *janela = nullptr);

// What a serial port's device still holds for the station when it is opened or closed: a
// scale's frames are old news, a reader's codes are boxes that passed (kept in the device
// while the port is closed, read at the next open).
enum class Recebido { Descarta, Guarda };

// An open serial port keeps its settings in "PORT.INI" and is closed; a socket or server
// is closed; anything else is left alone. Failures are swallowed.
void FechaPorta(QObject *dispositivo, Recebido recebido = Recebido::Descarta);
// The port's settings as an INI file: `pasta` (the temporary folder when blank) + `arquivo`.
void GravaConfiguracaoPorta(const QSerialPort &porta, const QString &pasta, const QString &arquivo);
// The settings GravaConfiguracaoPorta kept; false when there are none.
bool CarregaConfiguracaoPorta(QSerialPort &porta, const QString &pasta, const QString &arquivo);

// Whether the device can be opened for reading and writing now.
bool PortaSerialExiste(const QString &nomePorta);
// The device path of a port name: a name that is not a path is a device of /dev (a port's
// own name leaves "/dev/" out: "pts/3" is "/dev/pts/3").
QString caminhoPortaSerial(const QString &nomePorta);

// Opens the port under `nomePorta` and returns the first text it delivers within about
// 124 ms (31 looks 4 ms apart), or the empty text (also when it cannot be opened).
QString LePortaSerial(QSerialPort &porta, const QString &nomePorta);

// The platform's serial ports, in its order.
QStringList portasSeriaisDaPlataforma();

// When the scale item asks for detection: the scale is looked for on the port as it is, then
// on each candidate port in order; the first that delivers text stays open, and a port other
// than the configured one is stored for the item. Not found: the operator is told.
void DetectaPortaSerialBalanca(const TParametrizacaoPeriferico &parametros, QSerialPort &porta,
                               QWidget *janela = nullptr,
                               const QStringList &candidatas = portasSeriaisDaPlataforma());
// Stores the port found for the scale item (on "data_base").
void GravaPortaSerialBalanca(const TParametrizacaoPeriferico &parametros, const QString &nomePorta);
