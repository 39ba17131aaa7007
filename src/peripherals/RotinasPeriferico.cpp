/*
 * Waits for a peripheral's link or for time to pass, and warns the operator when a port cannot be
 * used. Both waits poll a deadline in short sleeps, but only the connection wait processes events,
 * so it belongs on the GUI thread. The socket overload reduces itself to a question and a port
 * name for the general one.
 */
#include "RotinasPeriferico.h"

#include "MessageBoxes.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QThread>
#include <algorithm>

namespace {

const QString Advertencia = QStringLiteral(".:: Advertência ::.");

} // namespace

void avisoPortaIndisponivel(const QString &nomePorta, QWidget *janela)
{
    showMessageBox(QStringLiteral("Porta de Comunicação parametrizada \"") + nomePorta +
                       QStringLiteral("\" não existe ou está indisponível."),
                   Advertencia, QMessageBox::Warning, QMessageBox::Ok, janela);
}

bool pausaInterrompivel(int ms, const std::function<bool()> &parar)
{
    const auto pedida = [&parar] { return parar && parar(); };
    const QDeadlineTimer pausa(ms);
    while (!pausa.hasExpired()) {
        if (pedida())
            return true;
        // 120 ms is slept as about 50, 50 and 20; the floor of 1 ms covers a deadline reached
        // since the loop's test.
        QThread::msleep(std::min<qint64>(50, std::max<qint64>(1, pausa.remainingTime())));
    }
    return pedida();
}

bool VerificaConexaoSocket(const std::function<bool()> &ativo, const QString &host, quint16 porta,
                           QWidget *janela)
{
    // A connection made in the set-up a moment ago needs the event loop to complete.
    const QDeadlineTimer prazo(600);
    while (!ativo() && !prazo.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // Asked again, as the link may have come up in the last turn while the time ran out.
    if (ativo())
        return true;
    avisoPortaIndisponivel(host + QLatin1Char(':') + QString::number(porta), janela);
    return false;
}

bool VerificaConexaoSocket(QAbstractSocket &socket, QWidget *janela)
{
    return VerificaConexaoSocket(
        [&socket] { return socket.state() == QAbstractSocket::ConnectedState; },
        socket.peerName().isEmpty() ? socket.peerAddress().toString() : socket.peerName(),
        socket.peerPort(), janela);
}
