#include "ControllerClientLink.h"

#include "AplipackFramer.h"
#include "EventLog.h"
#include "StationMetrics.h"

#include <QTcpSocket>
#include <QThread>
#include <QTimer>

// --- on the network thread -------------------------------------------------------------

class ControllerClientLink::Connector : public QObject
{
public:
    Connector(ControllerClientLink &link, QString host, quint16 port)
        : m_link(link), m_host(std::move(host)), m_port(port),
          m_nome(m_host + QLatin1Char(':') + QString::number(port))
    {
        m_reconexao.setSingleShot(true);
        m_reconexao.setInterval(link.m_intervalos.reconexaoMs);
        connect(&m_reconexao, &QTimer::timeout, this, &Connector::connectToController);
        m_prazoConexao.setSingleShot(true);
        m_prazoConexao.setInterval(link.m_intervalos.conexaoMs);
        connect(&m_prazoConexao, &QTimer::timeout, this, [this] {
            m_socket.abort(); // no answer: try again
            lost(QStringLiteral("sem resposta"));
        });
        m_silencio.setSingleShot(true);
        m_silencio.setInterval(link.m_intervalos.silencioMs);
        connect(&m_silencio, &QTimer::timeout, this,
                [this] { deliver(m_framer.idle(logDoFramer())); });

        connect(&m_socket, &QTcpSocket::connected, this, &Connector::connected);
        connect(&m_socket, &QTcpSocket::readyRead, this, &Connector::read);
        connect(&m_socket, &QTcpSocket::disconnected, this,
                [this] { lost(QStringLiteral("conexão encerrada pelo controlador")); });
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
            // errors are not reported otherwise: the link connects again
            if (m_socket.state() == QAbstractSocket::UnconnectedState)
                lost(m_socket.errorString());
        });
    }

    void connectToController()
    {
        m_prazoConexao.start();
        m_socket.connectToHost(m_host, m_port);
    }

    void closeAll()
    {
        // what the controller had sent is handed on before the link closes, as if the
        // controller had closed the connection
        if (m_link.m_connected) {
            m_socket.waitForReadyRead(0); // what the system holds for us, not yet read
            read();
        }
        deliver(m_framer.connectionEnded(logDoFramer()));
        m_reconexao.stop();
        m_prazoConexao.stop();
        m_silencio.stop();
        m_socket.disconnect(this);
        m_socket.abort();
        m_link.m_connected = false;
    }

private:
    void connected()
    {
        m_prazoConexao.stop();
        m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1); // a controller gone quiet
        m_link.m_connected = true;
        ++m_link.m_connectionsMade;
        m_falhaRegistrada = false;
        log(QStringLiteral("Conectado ao controlador: ") + m_nome);
        EventLog::info(QStringLiteral("Conectado ao controlador: ") + m_nome);
        StationMetrics::linkState(m_nome, true);
    }

    void read()
    {
        const QByteArray data = m_socket.readAll();
        if (data.isEmpty())
            return;
        deliver(m_framer.feed(data, logDoFramer()));
        m_link.m_bytesReceived += quint64(data.size());
        // a message without a line end is complete once the controller falls quiet
        if (m_framer.stretchOpen())
            m_silencio.start();
        else
            m_silencio.stop();
    }

    void deliver(const QStringList &messages)
    {
        for (const QString &message : messages) {
            if (m_link.m_onMessage)
                m_link.m_onMessage(message);
        }
    }

    // The connection ended or could not be made: once, whichever signal says so first.
    void lost(const QString &motivo)
    {
        if (m_reconexao.isActive())
            return;
        m_prazoConexao.stop();
        m_silencio.stop();
        const bool estavaConectado = m_link.m_connected.exchange(false);
        if (estavaConectado) {
            read(); // what came with the closing
            deliver(m_framer.connectionEnded(logDoFramer()));
            m_silencio.stop();
        }
        if (estavaConectado || !m_falhaRegistrada) {
            // a controller that stays away is logged once, not at every attempt
            StationMetrics::linkState(m_nome, false);
            EventLog::warning(QStringLiteral("Controlador desconectado: ") + m_nome +
                              QStringLiteral(" (") + motivo + QLatin1Char(')'));
            log(QStringLiteral("Controlador desconectado: ") + m_nome + QStringLiteral(" (") +
                motivo + QStringLiteral("); nova conexão a cada ") +
                QString::number(m_link.m_intervalos.reconexaoMs) + QStringLiteral(" ms"));
            m_falhaRegistrada = true;
        }
        m_socket.abort();
        m_reconexao.start();
    }

    void log(const QString &line) const
    {
        if (m_link.m_log)
            m_link.m_log(line);
    }

    AplipackFramer::Log logDoFramer() const
    {
        return [this](const QString &line) { log(m_nome + QStringLiteral(": ") + line); };
    }

    ControllerClientLink &m_link;
    const QString m_host;
    const quint16 m_port;
    const QString m_nome; // host:port, for the log
    QTcpSocket m_socket;
    AplipackFramer m_framer; // a stretch open when the connection ends ends with it
    QTimer m_reconexao, m_prazoConexao, m_silencio;
    bool m_falhaRegistrada = false;
};

class ControllerClientLink::NetworkThread : public QThread
{
public:
    NetworkThread(ControllerClientLink &link, QString host, quint16 port)
        : m_link(link), m_host(std::move(host)), m_port(port)
    {
        setObjectName(QStringLiteral("ControllerClientLink"));
    }

protected:
    void run() override
    {
        // the socket and its timers are made here, so that they belong to this thread
        Connector connector(m_link, m_host, m_port);
        connector.connectToController();
        exec();
        connector.closeAll();
    }

private:
    ControllerClientLink &m_link;
    const QString m_host;
    const quint16 m_port;
};

// --- from any thread ---------------------------------------------------------------------

ControllerClientLink::ControllerClientLink(MessageHandler onMessage, LogHandler log,
                                           Intervalos intervalos)
    : m_onMessage(std::move(onMessage)), m_log(std::move(log)), m_intervalos(intervalos)
{
}

ControllerClientLink::~ControllerClientLink()
{
    close();
}

void ControllerClientLink::open(const QString &host, quint16 port)
{
    std::scoped_lock lock(m_lock);
    if (m_thread)
        return;
    m_thread = std::make_unique<NetworkThread>(*this, host, port);
    m_thread->start();
}

void ControllerClientLink::close()
{
    std::scoped_lock lock(m_lock);
    if (!m_thread)
        return;
    m_thread->quit();
    if (QThread::currentThread() != m_thread.get())
        m_thread->wait();
    m_connected = false;
}
