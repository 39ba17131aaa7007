#include "LeituraLeitorBalanca.h"

#include "CodigoLeitor.h"
#include "ConsultasPeriferico.h"
#include "EventLog.h"
#include "MessageBoxes.h"
#include "PlantLocale.h"
#include "Query.h"
#include "RotinasNumeros.h"
#include "RotinasPeriferico.h"
#include "RotinasPortas.h"
#include "StationMetrics.h"

#include <QCoreApplication>
#include <QFile>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>

namespace {

const QString Advertencia = QStringLiteral(".:: Advertência ::.");

// Between two looks at the reader's slot, and between two passes of the weighing window.
constexpr int intervaloMs = 10;
// The scale's TCP text kept for the next pass of the window.
constexpr qsizetype maximoRecebidoTcp = 1024;
// Failures of a live port between two checks that make it a lost one.
constexpr int maximoErrosPorVerificacao = 10;
// Codes read longer ago than this when a run starts belong to boxes that have gone by: only
// those of a restart (the previous run's last moments) are taken.
constexpr std::chrono::seconds validadeCodigoEntreExecucoes{30};

// A weight as the station writes it: the plant's decimal comma, no thousands separators,
// fifteen significant digits (so 1.234 kg gives 1234 g, not 1233,9999999999998).
QString textoPeso(double valor)
{
    static const QLocale formato = [] {
        QLocale l = plantLocale();
        l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
        return l;
    }();
    return formato.toString(valor, 'g', 15);
}

// The packet splitter's start or stop string: the character of a code, none for 0.
QString caractere(qint32 codigo)
{
    return codigo >= 1 && codigo <= 0xFFFF ? QString(QChar(char16_t(codigo))) : QString();
}

void aviso(const QString &texto, QWidget *janela)
{
    showMessageBox(texto, Advertencia, QMessageBox::Warning, QMessageBox::Ok, janela);
}

// The device an open port reads, and the one its path names now (0: none, or not a device).
quint64 dispositivoAberto(const QSerialPort &porta)
{
    struct stat st;
    return porta.handle() >= 0 && ::fstat(porta.handle(), &st) == 0 ? quint64(st.st_rdev) : 0;
}

quint64 dispositivoDoCaminho(const QString &caminho)
{
    struct stat st;
    return ::stat(QFile::encodeName(caminho).constData(), &st) == 0 ? quint64(st.st_rdev) : 0;
}

// Whether the device of an open port went away: its line hung up, or its name now names
// another device or none.
bool dispositivoPerdido(const QSerialPort &porta, quint64 dispositivo, const QString &caminho)
{
    pollfd estado{porta.handle(), POLLIN, 0};
    if (estado.fd < 0)
        return true;
    if (::poll(&estado, 1, 0) > 0 && (estado.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return true;
    return dispositivo != 0 && dispositivoDoCaminho(caminho) != dispositivo;
}

// Errors of a port whose device may have gone away or broken.
bool erroDeDispositivo(QSerialPort::SerialPortError erro)
{
    switch (erro) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
        return true;
    default: // none, or an open that failed (the retry's own)
        return false;
    }
}

} // namespace

std::shared_ptr<LeituraLeitorBalanca>
LeituraLeitorBalanca::cria(Recepcao recepcao, Regras regras, std::function<bool()> pararSolicitado,
                           const Estacao &estacao, Log log, QWidget *janela)
{
    if (!recepcao.codigosLeitor)
        recepcao.codigosLeitor = std::make_shared<ReaderCodeQueue>();
    std::shared_ptr<LeituraLeitorBalanca> passo(new LeituraLeitorBalanca(
        std::move(recepcao), std::move(regras), std::move(pararSolicitado), std::move(log)));
    if (!passo->VerificarPerifericos(estacao, janela))
        return nullptr;
    passo->m_ausente = passo->ausentes();
    passo->iniciaLinks(estacao.intervaloReaberturaMs);
    return passo;
}

LeituraLeitorBalanca::LeituraLeitorBalanca(Recepcao recepcao, Regras regras,
                                           std::function<bool()> parar, Log log)
    : m_recepcao(std::move(recepcao)), m_regras(std::move(regras)), m_parar(std::move(parar)),
      m_log(std::move(log))
{
    const auto inicio = std::chrono::steady_clock::now();
    m_relogio = [inicio] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - inicio)
                          .count());
    };
    m_linkThread.setObjectName(QStringLiteral("leitor e balança"));
}

LeituraLeitorBalanca::~LeituraLeitorBalanca()
{
    fechaLinks();
}

void LeituraLeitorBalanca::setRelogio(Relogio relogio)
{
    m_relogio = std::move(relogio);
}

// --- set-up (GUI thread) ------------------------------------------------------------------

bool LeituraLeitorBalanca::VerificarPerifericos(const Estacao &estacao, QWidget *janela)
{
    m_contexto = new QObject;
    ComPortLeitor = new QSerialPort(m_contexto);

    Query balanca(QStringLiteral("Data_Base"));
    balanca.setSql(QString::fromUtf8(ConsultasPeriferico::Q_Balanca));
    balanca.bind(QStringLiteral("CODIGO_EMPRESA"), estacao.codigoEmpresa, ParamType::Integer);
    balanca.bind(QStringLiteral("NOME_ESTACAO"), estacao.nome, ParamType::String);
    balanca.open();
    if (balanca.eof()) {
        aviso(QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."),
              janela);
        return false;
    }
    const Variant idItem = balanca.value(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM"));
    const int indice = int(balanca.value(QStringLiteral("INDICE")).toLongLong());

    ComPortBalanca = new QSerialPort(m_contexto);
    ssClientBalanca = new QTcpSocket(m_contexto);
    m_parametros = CarregaParametrizacaoPeriferico(estacao.codigoEmpresa, estacao.nome,
                                                   qint32(qRound64(idItem.toDouble())));
    if (m_parametros.TerminalSemPortaSerial != 0) {
        aviso(
            QStringLiteral("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique."),
            janela);
        return false;
    }
    CriaListaBalanca(estacao);
    SetarConfiguracaoLeitor(janela);
    if (m_parametros.TipoRotinaBalanca == QLatin1String("G"))
        SetarConfiguracaoBalancaGenerica();
    pesagemAtiva = false;
    SetarConfiguracaoBalanca(indice, idItem,
                             estacao.portasCandidatas.isEmpty() ? portasSeriaisDaPlataforma()
                                                                : estacao.portasCandidatas,
                             janela);
    return true;
}

void LeituraLeitorBalanca::CriaListaBalanca(const Estacao &estacao)
{
    Query lista(QStringLiteral("Data_Base"));
    lista.setSql(QString::fromUtf8(ConsultasPeriferico::Q_ListaBalanca));
    lista.bind(QStringLiteral("CODIGO_EMPRESA"), estacao.codigoEmpresa, ParamType::Integer);
    lista.bind(QStringLiteral("NOME_ESTACAO"), estacao.nome, ParamType::String);
    lista.open();
    for (; !lista.eof(); lista.next()) {
        const TParametrizacaoPeriferico item = CarregaParametrizacaoPeriferico(
            estacao.codigoEmpresa, estacao.nome,
            qint32(qRound64(lista.value(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).toDouble())));
        if (item.balancaComunicacao == QLatin1String("S"))
            m_listaBalanca << new QSerialPort(m_contexto);
        else if (item.balancaComunicacao == QLatin1String("I"))
            m_listaBalanca << new QTcpSocket(m_contexto);
    }
}

void LeituraLeitorBalanca::SetarConfiguracaoLeitor(QWidget *janela)
{
    AbrePortaLeitor(ComPortLeitor, DataPacketLeitor, m_parametros, janela);
}

void LeituraLeitorBalanca::SetarConfiguracaoBalancaGenerica()
{
    const TParametrizacaoPeriferico &p = m_parametros;
    // the parser's settings are 16-bit: the narrowing keeps the low bits, as it always has
    m_balanca.PosicaoCaracterEstabilizacao = qint16(p.PosicoesInicioEstab);
    m_balanca.CaracterPesoEstavel = p.CaracterEstab;
    m_balanca.PosicaoInicioPeso = qint16(p.PosicoesInicioPeso);
    m_balanca.TamanhoPeso = qint16(p.TamanhoString);
    m_balanca.CasasDecimaisPeso = qint16(p.NumeroDecimais);
    m_balanca.UtilizaEstabilizacaoBalanca = qint16(p.UtilizaEstabilizacaoBalanca);
    m_balanca.QuantidadeVerificacoesPeso = qint16(p.QuantidadeVerificacaoPeso);
    m_balanca.UtilizaProtocoloPrt1 = p.protocoloBalancaPrix == 1;
    m_balanca.TamanhoBuffer = qint16(p.TamanhoBuffer);
    m_balanca.CaracterInicioString = p.CaracterInicio;
}

void LeituraLeitorBalanca::SetarConfiguracaoBalanca(int indice, const QVariant &idItem,
                                                    const QStringList &candidatas, QWidget *janela)
{
    if (m_parametros.balancaComunicacao == QLatin1String("S")) {
        FechaPorta(ssClientBalanca);
        if (indice < 0 || indice >= m_listaBalanca.size())
            throw std::out_of_range("List index out of bounds (" + std::to_string(indice) + ")");
        auto *porta = qobject_cast<QSerialPort *>(m_listaBalanca.at(indice));
        if (!porta)
            throw std::runtime_error("Invalid class typecast");
        delete ComPortBalanca; // the list's port takes its place
        ComPortBalanca = porta;
        DataPacketBalanca.setStartString(caractere(m_parametros.CaracterInicio));
        DataPacketBalanca.setStopString(caractere(m_parametros.CaracterFim));
        AbrePortaBalanca(ComPortBalanca, m_parametros, janela);
        m_parametros.id_parametro_balanca_item = idItem.toDouble();
        DetectaPortaSerialBalanca(m_parametros, *ComPortBalanca, janela, candidatas);
    } else if (m_parametros.balancaComunicacao == QLatin1String("I")) {
        if (ssClientBalanca->state() == QAbstractSocket::ConnectedState)
            return;
        FechaPorta(ComPortBalanca);
        AbrePortaBalanca(ssClientBalanca, m_parametros, janela);
        // named as configured: a refused socket no longer knows its peer's port
        QTcpSocket *socket = ssClientBalanca;
        VerificaConexaoSocket(
            [socket] { return socket->state() == QAbstractSocket::ConnectedState; },
            m_parametros.balancaIP, quint16(m_parametros.balancaIpPorta), janela);
    }
    // any other link: no scale; every weighing ends without a weight
}

void LeituraLeitorBalanca::iniciaLinks(int intervaloReaberturaMs)
{
    const std::size_t antigos =
        m_recepcao.codigosLeitor->dropOlderThan(validadeCodigoEntreExecucoes);
    if (antigos > 0)
        m_log(QStringLiteral("Leituras antigas do leitor descartadas: ") +
              QString::number(antigos));
    QObject::connect(ComPortLeitor, &QSerialPort::readyRead, m_contexto,
                     [this] { leituraLeitor(); });
    QObject::connect(ComPortBalanca, &QSerialPort::readyRead, m_contexto,
                     [this] { leituraBalanca(); });
    QObject::connect(ssClientBalanca, &QTcpSocket::readyRead, m_contexto,
                     [this] { leituraBalancaTcp(); });
    // Only ports that opened: one missing at the start is the set-up's concern.
    if (ComPortLeitor->isOpen())
        vigiaPorta(ComPortLeitor, &DataPacketLeitor, QStringLiteral("do leitor"));
    if (ComPortBalanca->isOpen())
        vigiaPorta(ComPortBalanca, &DataPacketBalanca, QStringLiteral("da balança"));
    m_verificacaoPortas = new QTimer(m_contexto);
    m_verificacaoPortas->setInterval(intervaloReaberturaMs);
    QObject::connect(m_verificacaoPortas, &QTimer::timeout, m_contexto,
                     [this] { verificaPortas(); });
    m_contexto->moveToThread(&m_linkThread);
    m_linkThread.start();
    // what arrived while the links were being opened
    QMetaObject::invokeMethod(
        m_contexto,
        [this] {
            leituraLeitor();
            leituraBalanca();
            leituraBalancaTcp();
            if (!m_vigiadas.empty())
                m_verificacaoPortas->start();
        },
        Qt::QueuedConnection);
}

void LeituraLeitorBalanca::vigiaPorta(QSerialPort *porta, PacketSplitter *pacotes,
                                      const QString &nome)
{
    m_vigiadas.push_back({porta, pacotes, nome, false, dispositivoAberto(*porta), 0});
    StationMetrics::linkState(nome, porta->isOpen());
    const std::size_t i = m_vigiadas.size() - 1;
    QObject::connect(porta, &QSerialPort::errorOccurred, m_contexto,
                     [this, i](QSerialPort::SerialPortError erro) {
                         PortaVigiada &vigiada = m_vigiadas[i];
                         if (!erroDeDispositivo(erro) || !vigiada.porta->isOpen())
                             return;
                         // A read may fail once on a live line (a wake-up with nothing to read); a
                         // device that went away, or one that fails at every event, is lost.
                         const QString caminho = caminhoPortaSerial(vigiada.porta->portName());
                         if (dispositivoPerdido(*vigiada.porta, vigiada.dispositivo, caminho) ||
                             ++vigiada.erros >= maximoErrosPorVerificacao)
                             perdePorta(vigiada, vigiada.porta->errorString());
                     });
}

void LeituraLeitorBalanca::perdePorta(PortaVigiada &vigiada, const QString &motivo)
{
    if (vigiada.perdida)
        return;
    vigiada.perdida = true;
    StationMetrics::linkState(vigiada.nome, false);
    vigiada.porta->close(); // a failed port would report its failure again at every event
    vigiada.pacotes->clear();
    avisa(QStringLiteral("Porta serial ") + vigiada.nome + QStringLiteral(" perdida (") +
          caminhoPortaSerial(vigiada.porta->portName()) + QStringLiteral("): ") + motivo +
          QStringLiteral(". Nova tentativa de abertura a cada segundo."));
}

void LeituraLeitorBalanca::verificaPortas()
{
    for (PortaVigiada &vigiada : m_vigiadas) {
        const QString caminho = caminhoPortaSerial(vigiada.porta->portName());
        vigiada.erros = 0;
        if (!vigiada.perdida) {
            // a device unplugged, or replaced under the same name, may not report an error
            if (dispositivoPerdido(*vigiada.porta, vigiada.dispositivo, caminho))
                perdePorta(vigiada, QStringLiteral("dispositivo removido ou substituído"));
            continue;
        }
        if (!vigiada.porta->open(QIODevice::ReadWrite))
            continue; // still away: the next tick tries again, silently
        vigiada.perdida = false;
        StationMetrics::linkState(vigiada.nome, true);
        vigiada.dispositivo = dispositivoAberto(*vigiada.porta);
        avisa(QStringLiteral("Porta serial ") + vigiada.nome + QStringLiteral(" reaberta (") +
              caminho + QStringLiteral(")."));
    }
}

void LeituraLeitorBalanca::avisa(const QString &texto)
{
    m_log(texto);
    // on a station nobody watches, the process's output is what tells of it
    EventLog::warning(texto);
}

// --- link thread ---------------------------------------------------------------------------

void LeituraLeitorBalanca::leituraLeitor()
{
    if (!ComPortLeitor->isOpen())
        return;
    const QStringList pacotes = DataPacketLeitor.feed(ComPortLeitor->readAll());
    for (const QString &pacote : pacotes) {
        if (m_recepcao.pacoteLeitor)
            m_recepcao.pacoteLeitor(pacote);
        const QString codigo = pacote.trimmed();
        if (codigo.isEmpty())
            continue;
        {
            std::scoped_lock lock(m_lock);
            if (codigo == m_emMaos) {
                m_log(QStringLiteral("Leitura repetida da caixa em andamento: ") + codigo);
                continue;
            }
        }
        // a code read during the previous box waits for its own box
        m_recepcao.codigosLeitor->push(codigo);
    }
    if (!pacotes.isEmpty())
        m_aviso.notify_all();
}

void LeituraLeitorBalanca::leituraBalanca()
{
    if (!ComPortBalanca->isOpen())
        return;
    const QStringList pacotes = DataPacketBalanca.feed(ComPortBalanca->readAll());
    for (const QString &pacote : pacotes) {
        if (m_recepcao.pacoteBalanca)
            m_recepcao.pacoteBalanca(pacote);
    }
}

void LeituraLeitorBalanca::leituraBalancaTcp()
{
    if (!ssClientBalanca->isOpen())
        return;
    const QByteArray recebido = ssClientBalanca->readAll();
    if (recebido.isEmpty())
        return;
    if (m_recepcao.recebidoBalanca)
        m_recepcao.recebidoBalanca(recebido);
    std::scoped_lock lock(m_lock);
    m_recebidoTcp += recebido;
    if (m_recebidoTcp.size() > maximoRecebidoTcp)
        m_recebidoTcp = m_recebidoTcp.right(maximoRecebidoTcp);
}

void LeituraLeitorBalanca::fechaLinks()
{
    std::scoped_lock fechamento(m_fechamento);
    {
        std::scoped_lock lock(m_lock);
        m_fechado = true;
    }
    m_aviso.notify_all();
    if (!m_contexto)
        return;
    const auto fecha = [this] {
        leituraLeitor(); // a code that came just before the close waits for the next run
        FechaPorta(ComPortLeitor, Recebido::Guarda); // and one still on its way, in the device
        for (QObject *link : std::as_const(m_listaBalanca))
            FechaPorta(link);
        FechaPorta(ComPortBalanca);
        FechaPorta(ssClientBalanca);
        delete m_contexto; // and every link with it
    };
    if (m_linkThread.isRunning()) {
        QMetaObject::invokeMethod(m_contexto, fecha, Qt::BlockingQueuedConnection);
        m_linkThread.quit();
        m_linkThread.wait();
    } else {
        fecha();
    }
    m_contexto = nullptr;
    ComPortLeitor = ComPortBalanca = nullptr;
    ssClientBalanca = nullptr;
    m_listaBalanca.clear();
    m_vigiadas.clear();
    m_verificacaoPortas = nullptr;
}

// Runs `consulta` where the links live and returns its answer (false once they are closed).
template <typename F>
static bool naThreadDosLinks(QObject *contexto, const QThread &thread, F consulta)
{
    if (!contexto)
        return false;
    if (!thread.isRunning() || QThread::currentThread() == &thread)
        return consulta();
    bool r = false;
    QMetaObject::invokeMethod(
        contexto, [&] { r = consulta(); }, Qt::BlockingQueuedConnection);
    return r;
}

// Where the links live: the reader's port, and the scale's port or connection, that the set-up
// could not open (a device not plugged in, a scale switched off), named.
QString LeituraLeitorBalanca::ausentes() const
{
    const auto fechada = [](const QSerialPort *porta) {
        return porta && !porta->isOpen() && !porta->portName().isEmpty();
    };
    QStringList faltam;
    if (fechada(ComPortLeitor))
        faltam << QStringLiteral("leitor na porta ") +
                      caminhoPortaSerial(ComPortLeitor->portName());
    if (m_parametros.balancaComunicacao == QLatin1String("S") && fechada(ComPortBalanca))
        faltam << QStringLiteral("balança na porta ") +
                      caminhoPortaSerial(ComPortBalanca->portName());
    else if (m_parametros.balancaComunicacao == QLatin1String("I") && ssClientBalanca &&
             ssClientBalanca->state() != QAbstractSocket::ConnectedState)
        faltam << QStringLiteral("balança em ") + m_parametros.balancaIP + QLatin1Char(':') +
                      QString::number(m_parametros.balancaIpPorta);
    return faltam.join(QStringLiteral(", "));
}

// Where the links live: opens again, with the settings of the set-up, what it could not.
void LeituraLeitorBalanca::reabreAusentes()
{
    // as at the start: the scale's old frames go, the reader's codes stay
    const auto reabre = [](QSerialPort *porta, Recebido recebido) {
        if (!porta || porta->isOpen() || porta->portName().isEmpty() ||
            !PortaSerialExiste(caminhoPortaSerial(porta->portName())))
            return;
        if (porta->open(QIODevice::ReadWrite) && recebido == Recebido::Descarta)
            porta->clear();
    };
    reabre(ComPortLeitor, Recebido::Guarda);
    if (m_parametros.balancaComunicacao == QLatin1String("S"))
        reabre(ComPortBalanca, Recebido::Descarta);
    else if (m_parametros.balancaComunicacao == QLatin1String("I") && ssClientBalanca &&
             ssClientBalanca->state() == QAbstractSocket::UnconnectedState &&
             m_parametros.balancaIpPorta > 0)
        ssClientBalanca->connectToHost(m_parametros.balancaIP,
                                       static_cast<quint16>(m_parametros.balancaIpPorta));
}

QString LeituraLeitorBalanca::religaEquipamento()
{
    std::scoped_lock fechamento(m_fechamento);
    if (m_ausente.isEmpty())
        return {};
    naThreadDosLinks(m_contexto, m_linkThread, [this] {
        reabreAusentes();
        // a port that came now is watched like one that opened at the start
        const auto vigia = [this](QSerialPort *porta, PacketSplitter *pacotes, const QString &nome) {
            const bool vigiada =
                std::any_of(m_vigiadas.begin(), m_vigiadas.end(),
                            [porta](const PortaVigiada &v) { return v.porta == porta; });
            if (porta && porta->isOpen() && !vigiada)
                vigiaPorta(porta, pacotes, nome);
        };
        vigia(ComPortLeitor, &DataPacketLeitor, QStringLiteral("do leitor"));
        vigia(ComPortBalanca, &DataPacketBalanca, QStringLiteral("da balança"));
        if (!m_vigiadas.empty() && !m_verificacaoPortas->isActive())
            m_verificacaoPortas->start();
        m_ausente = ausentes();
        return true;
    });
    return m_ausente;
}

QString LeituraLeitorBalanca::portaBalanca() const
{
    std::scoped_lock fechamento(m_fechamento);
    QString nome;
    naThreadDosLinks(m_contexto, m_linkThread, [&] {
        nome = ComPortBalanca && ComPortBalanca->isOpen()
                   ? caminhoPortaSerial(ComPortBalanca->portName())
                   : QString();
        return true;
    });
    return nome;
}

bool LeituraLeitorBalanca::leitorAberto() const
{
    std::scoped_lock fechamento(m_fechamento);
    return naThreadDosLinks(m_contexto, m_linkThread,
                            [&] { return ComPortLeitor && ComPortLeitor->isOpen(); });
}

bool LeituraLeitorBalanca::balancaConectada() const
{
    std::scoped_lock fechamento(m_fechamento);
    return naThreadDosLinks(m_contexto, m_linkThread, [&] {
        return (ComPortBalanca && ComPortBalanca->isOpen()) ||
               (ssClientBalanca && ssClientBalanca->state() == QAbstractSocket::ConnectedState);
    });
}

// --- reading thread --------------------------------------------------------------------------

bool LeituraLeitorBalanca::espera(std::unique_lock<std::mutex> &lock, int ms)
{
    if (m_fechado || m_parar())
        return false;
    m_aviso.wait_for(lock, std::chrono::milliseconds(ms));
    return !(m_fechado || m_parar());
}

QString LeituraLeitorBalanca::LeituraCaixa(QString &vERRO, int &vLinhaProducao)
{
    m_imprimeEtiquetaErro.reset();
    std::optional<ReaderCodeQueue::Code> lido;
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_fechado || m_parar())
                return {};
            lido = m_recepcao.codigosLeitor->take();
            if (lido)
                break;
            if (!espera(lock, intervaloMs * 2))
                return {};
        }
        m_emMaos = lido->text;
    }

    const CodigoLeitor leitura = separaCodigoLeitor(lido->text);
    QString codigo = leitura.codigo;
    bool interrompida = false;
    if (!leitura.tamanhoValido) {
        vERRO = m_regras.erroTamanho(lido->text);
    } else {
        int limiteMs = 0;
        vERRO = m_regras.validaPreEtiqueta(leitura.idPreEtiqueta, vLinhaProducao, limiteMs,
                                           m_imprimeEtiquetaErro);
        if (vERRO.isEmpty())
            interrompida = !janelaPesagem(codigo, vERRO, limiteMs);
    }
    limpaBuffers();
    {
        // the label read again while its box was weighed is that box; from now on it is not
        std::scoped_lock lock(m_lock);
        m_emMaos.clear();
    }
    if (interrompida) {
        // the station stops or restarts with the box on the scale: the next run weighs it
        m_recepcao.codigosLeitor->putBack(*lido);
        return {};
    }
    return codigo;
}

bool LeituraLeitorBalanca::janelaPesagem(QString &codigo, QString &vERRO, int limiteMs)
{
    pesagemAtiva = true;
    const bool tcp = m_parametros.balancaComunicacao == QLatin1String("I");
    // What the scale said before the window is never this box's weight.
    if (m_recepcao.limpaBalanca)
        m_recepcao.limpaBalanca();
    {
        std::scoped_lock lock(m_lock);
        m_recebidoTcp.clear();
    }
    m_balanca.descartaStringSerial();
    // elapsed time, never the wall clock: a window across midnight lasts its time-out too
    const qint64 prazo = m_relogio() + limiteMs;
    QString quadro;
    QString pesoTexto; // the last weight a frame of the window gave
    do {
        if (tcp) {
            QByteArray recebido;
            {
                std::scoped_lock lock(m_lock);
                recebido.swap(m_recebidoTcp);
            }
            const std::optional<QString> q =
                m_balanca.geraStringLeitura(QString::fromLatin1(recebido));
            if (q && !q->isEmpty())
                quadro = *q;
        } else {
            quadro = m_recepcao.vRetornoComPortBalanca().trimmed();
        }
        if (!quadro.isEmpty()) {
            const QString peso = LeituraGenerica(quadro);
            if (!peso.isEmpty())
                pesoTexto = peso;
        }
        std::unique_lock lock(m_lock);
        if (!espera(lock, intervaloMs)) {
            pesagemAtiva = false;
            return false;
        }
    } while (m_relogio() < prazo);

    // a silent scale, or one that sent no frame with a weight, weighed nothing
    if (pesoTexto.isEmpty())
        vERRO = m_regras.erroSemPeso;
    else
        codigo += textoPeso(TextoParaNumero(pesoTexto, 0) * 1000) + QLatin1Char('g');
    pesagemAtiva = false;
    return true;
}

QString LeituraLeitorBalanca::LeituraGenerica(const QString &vString)
{
    if (!pesagemAtiva)
        return {};
    try {
        Peso_Gravar = 0;
        if (m_parametros.TempoEspera > 0)
            QThread::msleep(ulong(m_parametros.TempoEspera));
        const bool lido = m_balanca.processarString(vString);
        Peso_Gravar = m_balanca.Peso();
        // a frame without a weight leaves the previous weight, which is not this frame's
        return lido ? textoPeso(m_balanca.Peso()) : QString();
    } catch (const std::exception &falha) {
        const QString texto = QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:") +
                              QString::fromUtf8(falha.what());
        // shown by the GUI thread; the reading thread does not wait for the operator
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [texto] { showMessageBox(texto, QStringLiteral("Erro"), QMessageBox::Critical); },
            Qt::QueuedConnection);
        return {};
    }
}

void LeituraLeitorBalanca::limpaBuffers()
{
    std::scoped_lock fechamento(m_fechamento);
    if (!m_contexto || !m_linkThread.isRunning())
        return;
    // done when the box is returned: what the scale sends after it is the next box's (the link
    // thread never waits for the reading thread, so this wait is short). The reader's bytes
    // stay: a code on its way belongs to the next box.
    QMetaObject::invokeMethod(
        m_contexto,
        [this] {
            if (ComPortBalanca->isOpen())
                ComPortBalanca->clear();
            DataPacketBalanca.clear();
        },
        Qt::BlockingQueuedConnection);
}
