/*
 * Opens, probes, detects and closes the station's serial ports and the scale's TCP socket. Both
 * openers first close the device, which saves an open serial port's settings to PORT.INI, then
 * apply the parameters or, without any, the saved settings. A port name is probed before the real
 * open, so that a missing port gets its own warning. Detection tries one name after another on the
 * same port object and stores the one that answers if it is not the configured one. Order matters:
 * names are set on closed ports, buffers are cleared on open ones.
 */
#include "RotinasPortas.h"

#include "ConsultasPeriferico.h"
#include "MessageBoxes.h"
#include "PacketSplitter.h"
#include "Query.h"
#include "RotinasPeriferico.h"

#include <QAbstractSocket>
#include <QDir>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSettings>
#include <QTcpServer>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Advertencia = QStringLiteral(".:: Advertência ::.");
const QString ArquivoPortas = QStringLiteral("PORT.INI");

void avisoDispositivoDesconhecido(QWidget *janela)
{
    showMessageBox(QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte "
                                  "técnico!"),
                   Advertencia, QMessageBox::Warning, QMessageBox::Ok, janela);
}

// ppEspaco leaves the switch instead of returning, so that a value outside the enumeration also
// gets a parity, space.
QSerialPort::Parity paridade(TParidadePeriferico p)
{
    switch (p) {
    case TParidadePeriferico::ppNenhum:
        return QSerialPort::NoParity;
    case TParidadePeriferico::ppPar:
        return QSerialPort::EvenParity;
    case TParidadePeriferico::ppImpar:
        return QSerialPort::OddParity;
    case TParidadePeriferico::ppMarca:
        return QSerialPort::MarkParity;
    case TParidadePeriferico::ppEspaco:
        break;
    }
    return QSerialPort::SpaceParity;
}

// Values without a case of their own end as no flow control, like cfNenhum.
QSerialPort::FlowControl fluxo(TControleFluxo f)
{
    switch (f) {
    case TControleFluxo::cfHardware:
        return QSerialPort::HardwareControl;
    case TControleFluxo::cfSoftware:
        return QSerialPort::SoftwareControl;
    case TControleFluxo::cfNenhum:
        break;
    }
    return QSerialPort::NoFlowControl;
}

// The settings common to a scale and a reader, so that configura serves both sets of parameter
// fields.
struct Configuracao
{
    QString porta;
    qint32 bitsSegundos;
    qint32 bitsDados;
    double bitsParada;
    TParidadePeriferico paridade;
    TControleFluxo fluxo;
};

// A rate outside the table, or data bits other than 5 to 8, leave the port's own value.
void configura(QSerialPort &porta, const Configuracao &c, std::initializer_list<qint32> taxas)
{
    porta.setPortName(c.porta);
    if (std::find(taxas.begin(), taxas.end(), c.bitsSegundos) != taxas.end())
        porta.setBaudRate(c.bitsSegundos);
    if (c.bitsDados >= 5 && c.bitsDados <= 8)
        porta.setDataBits(static_cast<QSerialPort::DataBits>(c.bitsDados));
    // Only an exact 1 or 1.5 is told apart; any other number, the 0 of a null column included,
    // gives two stop bits.
    porta.setStopBits(c.bitsParada == 1     ? QSerialPort::OneStop
                      : c.bitsParada == 1.5 ? QSerialPort::OneAndHalfStop
                                            : QSerialPort::TwoStop);
    porta.setParity(paridade(c.paridade));
    porta.setFlowControl(fluxo(c.fluxo));
}

bool abre(QSerialPort &porta, Recebido recebido)
{
    if (!porta.open(QIODevice::ReadWrite))
        return false;
    // Clearing needs an open port, so it comes after the open; Guarda leaves in place the bytes
    // that arrived before.
    if (recebido == Recebido::Descarta)
        porta.clear();
    return true;
}

QString caminhoArquivo(const QString &pasta, const QString &arquivo)
{
    QString p = pasta.trimmed().isEmpty() ? DiretorioTemporario() : pasta;
    // The slash is added only when lacking: "/tmp/x" and "PORT.INI" give "/tmp/x/PORT.INI".
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p + arquivo;
}

} // namespace

QString DiretorioTemporario()
{
    QString pasta = QDir::tempPath();
    if (pasta.isEmpty())
        pasta = QStringLiteral("/tmp");
    pasta += QStringLiteral("/TALVENOR/");
    // An existing folder is no error for mkpath, so each call may repeat it.
    QDir().mkpath(pasta);
    return pasta;
}

bool AbrePortaBalanca(QObject *dispositivo, const TParametrizacaoPeriferico &parametros,
                      QWidget *janela)
{
    // Closing comes first because it may write PORT.INI, which CarregaConfiguracaoPorta can read
    // back below.
    FechaPorta(dispositivo);
    const TParametrizacaoPeriferico p = parametros;
    if (auto *porta = qobject_cast<QSerialPort *>(dispositivo)) {
        if (p.Parametrizado) {
            configura(*porta,
                      {p.PortaComunicacao, p.BitsSegundos, p.BitsDados, p.BitsParada, p.Paridade,
                       p.ControleFluxo},
                      {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,
                       115200, 128000, 256000});
        } else {
            CarregaConfiguracaoPorta(*porta, QString(), ArquivoPortas);
        }
        if (p.PortaComunicacao.isEmpty())
            return false;
        if (!PortaSerialExiste(p.PortaComunicacao)) {
            avisoPortaIndisponivel(p.PortaComunicacao, janela);
            return false;
        }
        return abre(*porta, Recebido::Descarta);
    }
    if (auto *socket = qobject_cast<QAbstractSocket *>(dispositivo)) {
        socket->abort();
        const QString nome = p.balancaIP + QLatin1Char(':') + QString::number(p.balancaIpPorta);
        QString falha;
        // A blank host or a port of 0 or less is told in its own words and no connection is
        // started. The test comes before the cast to quint16, which would turn -1 into 65535.
        if (p.balancaIP.trimmed().isEmpty())
            falha = QStringLiteral("Host não informado");
        else if (p.balancaIpPorta <= 0)
            falha = QStringLiteral("Porta inválida");
        if (falha.isEmpty()) {
            socket->connectToHost(p.balancaIP, static_cast<quint16>(p.balancaIpPorta));
            // connectToHost does not wait for the link: a socket still unconnected here failed at
            // once, while one that is looking up the host or connecting is left to go on.
            if (socket->state() == QAbstractSocket::UnconnectedState)
                falha = socket->errorString();
        }
        if (!falha.isEmpty())
            showMessageBox(QStringLiteral("Não foi possível abrir a porta de comunicação \"") +
                               nome + QLatin1Char('\r') + falha,
                           Advertencia, QMessageBox::Warning, QMessageBox::Ok, janela);
        return false;
    }
    avisoDispositivoDesconhecido(janela);
    return false;
}

bool AbrePortaLeitor(QObject *dispositivo, PacketSplitter &pacotes,
                     const TParametrizacaoPeriferico &parametros, QWidget *janela)
{
    FechaPorta(dispositivo);
    // The copy is changed below: a port name read from PORT.INI takes the place of the parameter,
    // so that both sources pass the same tests.
    TParametrizacaoPeriferico p = parametros;
    auto *porta = qobject_cast<QSerialPort *>(dispositivo);
    if (!porta) {
        avisoDispositivoDesconhecido(janela);
        return false;
    }
    if (p.Parametrizado) {
        // Fewer rates are accepted than for the scale: 115200 here leaves the port's own rate.
        configura(*porta,
                  {p.PortaComunicacaoLeitor, p.BitsSegundosLeitor, p.BitsDadosLeitor,
                   p.BitsParadaLeitor, p.ParidadeLeitor, p.ControleFluxoLeitor},
                  {2400, 4800, 9600, 14400, 19200, 38400});
    } else {
        CarregaConfiguracaoPorta(*porta, QString(), ArquivoPortas);
        p.PortaComunicacaoLeitor = caminhoPortaSerial(porta->portName());
    }
    if (p.PortaComunicacaoLeitor.isEmpty())
        return false;
    if (!PortaSerialExiste(p.PortaComunicacaoLeitor)) {
        avisoPortaIndisponivel(p.PortaComunicacaoLeitor, janela);
        return false;
    }
    // The packet limits are set before the open, because Guarda lets through the codes already
    // waiting in the device.
    pacotes.setStartString(p.StringInicioLeitor);
    pacotes.setStopString(p.StringFimLeitor);
    return abre(*porta, Recebido::Guarda);
}

void FechaPorta(QObject *dispositivo, Recebido recebido)
{
    if (auto *porta = qobject_cast<QSerialPort *>(dispositivo)) {
        // Settings are saved and buffers cleared only while the port is open, so closing a closed
        // port does not touch PORT.INI.
        if (porta->isOpen()) {
            GravaConfiguracaoPorta(*porta, QString(), ArquivoPortas);
            if (recebido == Recebido::Descarta)
                porta->clear();
        }
        porta->close();
    } else if (auto *socket = qobject_cast<QAbstractSocket *>(dispositivo)) {
        // abort drops the link at once, without waiting for unsent data.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    } else if (auto *servidor = qobject_cast<QTcpServer *>(dispositivo)) {
        servidor->close();
    }
}

void GravaConfiguracaoPorta(const QSerialPort &porta, const QString &pasta, const QString &arquivo)
{
    QSettings ini(caminhoArquivo(pasta, arquivo), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("ComPort"));
    // The name is kept as a full path and the enumerations as their numbers, the form from which
    // CarregaConfiguracaoPorta casts them back.
    ini.setValue(QStringLiteral("Port"), caminhoPortaSerial(porta.portName()));
    ini.setValue(QStringLiteral("BaudRate"), porta.baudRate());
    ini.setValue(QStringLiteral("DataBits"), int(porta.dataBits()));
    ini.setValue(QStringLiteral("StopBits"), int(porta.stopBits()));
    ini.setValue(QStringLiteral("Parity"), int(porta.parity()));
    ini.setValue(QStringLiteral("FlowControl"), int(porta.flowControl()));
    ini.endGroup();
    ini.sync(); // a failure to write is not the operator's concern
}

bool CarregaConfiguracaoPorta(QSerialPort &porta, const QString &pasta, const QString &arquivo)
{
    QSettings ini(caminhoArquivo(pasta, arquivo), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("ComPort"));
    // The port name marks saved settings: without it the port is left untouched. The other keys
    // may be missing one by one and fall back to 9600, 8 data bits, 1 stop bit, no parity and no
    // flow control.
    if (!ini.contains(QStringLiteral("Port")))
        return false;
    porta.setPortName(ini.value(QStringLiteral("Port")).toString());
    porta.setBaudRate(ini.value(QStringLiteral("BaudRate"), 9600).toInt());
    porta.setDataBits(
        static_cast<QSerialPort::DataBits>(ini.value(QStringLiteral("DataBits"), 8).toInt()));
    porta.setStopBits(
        static_cast<QSerialPort::StopBits>(ini.value(QStringLiteral("StopBits"), 1).toInt()));
    porta.setParity(
        static_cast<QSerialPort::Parity>(ini.value(QStringLiteral("Parity"), 0).toInt()));
    porta.setFlowControl(
        static_cast<QSerialPort::FlowControl>(ini.value(QStringLiteral("FlowControl"), 0).toInt()));
    return true;
}

QString caminhoPortaSerial(const QString &nomePorta)
{
    return nomePorta.startsWith(QLatin1Char('/')) ? nomePorta : QStringLiteral("/dev/") + nomePorta;
}

bool PortaSerialExiste(const QString &nomePorta)
{
    if (nomePorta.trimmed().isEmpty())
        return false;
    const QByteArray caminho = QFile::encodeName(caminhoPortaSerial(nomePorta));
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the device
    // from becoming the process's controlling terminal. The descriptor is closed at once, as only
    // the outcome counts.
    const int fd = ::open(caminho.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString LePortaSerial(QSerialPort &porta, const QString &nomePorta)
{
    // The port must be closed before it can be opened under another name. Once opened here it is
    // left open, with or without text, and DetectaPortaSerialBalanca relies on that when text
    // came.
    porta.close();
    porta.setPortName(nomePorta);
    if (!porta.open(QIODevice::ReadWrite))
        return {};
    for (int i = 0; i < 31; ++i) {
        porta.waitForReadyRead(4);
        const QByteArray lido = porta.read(1024);
        // A look that brings nothing leaves TimeoutError, which is expected; any other error ends
        // the reading with the empty text.
        if (porta.error() != QSerialPort::NoError && porta.error() != QSerialPort::TimeoutError)
            return {};
        if (!lido.isEmpty())
            return QString::fromLatin1(lido);
    }
    return {};
}

QStringList portasSeriaisDaPlataforma()
{
    QStringList nomes;
    const QList<QSerialPortInfo> portas = QSerialPortInfo::availablePorts();
    // systemLocation is the full device path, which caminhoPortaSerial leaves unchanged.
    for (const QSerialPortInfo &info : portas)
        nomes << info.systemLocation();
    return nomes;
}

void DetectaPortaSerialBalanca(const TParametrizacaoPeriferico &parametros, QSerialPort &porta,
                               QWidget *janela, const QStringList &candidatas)
{
    if (parametros.detectar_porta_serial != 1)
        return;
    // Taken before the first probe, because LePortaSerial renames the port; this is the name to
    // return to when no candidate answers.
    const QString atual = caminhoPortaSerial(porta.portName());
    if (!LePortaSerial(porta, atual).isEmpty())
        return;
    for (const QString &nome : candidatas) {
        // Names are compared as paths, so "ttyS0" and "/dev/ttyS0" count as one port, and the port
        // probed above is not probed again.
        if (caminhoPortaSerial(nome) == atual)
            continue;
        if (LePortaSerial(porta, nome).isEmpty())
            continue;
        // the port stays open under this name: the scale is read there from now on
        if (caminhoPortaSerial(nome) != caminhoPortaSerial(parametros.PortaComunicacao))
            GravaPortaSerialBalanca(parametros, nome);
        return;
    }
    // back on the configured port, should the scale be switched on later
    porta.close();
    porta.setPortName(atual);
    if (porta.open(QIODevice::ReadWrite))
        porta.clear();
    showMessageBox(QStringLiteral("Atenção! Balança não localizada! Verifique se a Balança está "
                                  "ligada e conectada na Estação de Trabalho!!"),
                   Advertencia, QMessageBox::Warning, QMessageBox::Ok, janela);
}

void GravaPortaSerialBalanca(const TParametrizacaoPeriferico &parametros, const QString &nomePorta)
{
    if (nomePorta.trimmed().isEmpty())
        return;
    Query q(QStringLiteral("data_base"));
    q.setSql(QString::fromUtf8(ConsultasPeriferico::Q_SetarPortaSerialBalanca));
    q.bind(QStringLiteral("p_id_parametro_balanca_item"),
           parametros.id_parametro_balanca_item.toDouble(), ParamType::Float);
    q.bind(QStringLiteral("p_porta"), nomePorta, ParamType::String);
    q.execSql();
}
