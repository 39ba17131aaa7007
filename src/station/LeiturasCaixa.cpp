/*
 * Builds the box-reading step that fits a line's conveyor supplier, and checks whether a line's
 * equipment can be reached. criaLeituraCaixa() picks one of four builders; each gives its step
 * callbacks that carry received data and monitor messages to the screen through a plain pointer,
 * so the screen must outlive the step. verificaEquipamentoLinha() branches on the same supplier
 * names but only probes: it opens, tests and closes, and returns a list in which an empty text
 * means that the equipment answered. Both sides take the OPC library's folder from the one set by
 * setPastaBibliotecaOpc(), or from the installation while that is empty.
 */
#include "LeiturasCaixa.h"

#include "ConsultasCiclo.h"
#include "ErrosProducao.h"
#include "InstallLayout.h"
#include "LeituraAplipack.h"
#include "LeituraAsuan.h"
#include "LeituraLeitorBalanca.h"
#include "LeituraTorfresma.h"
#include "OpcLibrary.h"
#include "Query.h"
#include "ReadingThread.h"
#include "RotinasPortas.h"
#include "StationSql.h"
#include "TF_ProducaoAutomatizada.h"
#include "TParametrizacaoPeriferico.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <stdexcept>

namespace {

// Compared exactly, case included, with the supplier of the line's conveyor; any other text leads
// to the reader and scale.
const QString Aplipack = QStringLiteral("Aplipack");
const QString Asuan = QStringLiteral("Asuan");
const QString Torfresma = QStringLiteral("Torfresma");

// One folder for the whole process, empty until it is set. It is looked up when a step is built or
// a check runs, so a change reaches only what starts after it.
QString &pastaBibliotecaOpc()
{
    static QString pasta;
    return pasta;
}

// The line's own row (Q_LinhaProducao): ports and hosts of its equipment.
Record linhaProducao(const Record &linha)
{
    Query q;
    q.setSql(QString::fromUtf8(CycleSql::Q_LinhaProducao));
    q.bind(QStringLiteral("id_linha_producao"), linha.value(QStringLiteral("ID_LINHA_PRODUCAO")),
           ParamType::Integer);
    q.open();
    // An id without a row gives an empty record, which ligacaoDaLinha() turns into port 0 and an
    // empty host.
    return RecordSet::read(q).record(0);
}

// A controller link's address on the line's row; no row or no port leaves the port at 0, and
// the operator is told the link could not be opened.
template <typename Ligacao> Ligacao ligacaoDaLinha(const Record &linha)
{
    // Read as a wide integer so that the range can be tested before narrowing: 70000 cast straight
    // to quint16 would become port 4464, while here it becomes 0, the mark for no usable port.
    const qlonglong porta = linha.value(QStringLiteral("PORT_AUTOMATIZACAO")).toLongLong();
    Ligacao link;
    link.porta = porta > 0 && porta <= 65535 ? static_cast<quint16>(porta) : 0;
    link.host = linha.value(QStringLiteral("HOST_AUTOMATIZACAO")).toString();
    return link;
}

// The screen's side of a controller link: `recebido` replaces the link's reception slot;
// vControleValor is the screen's.
RecepcaoControlador recepcaoDaTela(TF_ProducaoAutomatizada &tela,
                                   std::function<void(const QString &)> recebido)
{
    // The callbacks keep this pointer and go to the screen's slots at each call, so they see the
    // slot's present text and not the one it had when the step was built.
    TF_ProducaoAutomatizada *t = &tela;
    RecepcaoControlador recepcao;
    recepcao.recebido = std::move(recebido);
    recepcao.vControleValor = [t] {
        return t->receptionSlots().value(ReceptionSlots::vControleValor);
    };
    recepcao.setVControleValor = [t](const QString &texto) {
        t->receptionSlots().set(ReceptionSlots::vControleValor, texto);
    };
    return recepcao;
}

// For the controller that connects to the station: the port of the line's row is the one
// verificaControladorServidor() tries to listen on.
std::shared_ptr<BoxReadStep> leituraTorfresma(TF_ProducaoAutomatizada &tela, const Record &linha,
                                              std::function<bool()> pararSolicitado)
{
    const auto link = ligacaoDaLinha<LeituraTorfresma::Linha>(linha);
    TF_ProducaoAutomatizada *t = &tela;
    LeituraTorfresma::Recepcao recepcao = recepcaoDaTela(
        tela, [t](const QString &leitura) { t->ssServerAutomatizacaoClientRead(leitura); });
    return std::make_shared<LeituraTorfresma>(
        std::move(recepcao), std::move(pararSolicitado), link,
        [t](const QString &mensagem) { t->Monitoragem(mensagem); }, &tela);
}

// The controller's host and port: the line's own, or for the "TODAS" choice those of the
// first "Aplipack" line of the user.
std::shared_ptr<BoxReadStep> leituraAplipack(TF_ProducaoAutomatizada &tela, const Record &linha,
                                             std::function<bool()> pararSolicitado)
{
    const auto link = ligacaoDaLinha<LeituraAplipack::Linha>(linha);

    // The reading thread's own statements, run on it.
    auto preEtiqueta = std::make_shared<Query>();
    // The statement is set once and run again for each lookup. A shared_ptr holds the query
    // because std::function needs a copyable callable, and because the query must live as long as
    // the step that calls it.
    preEtiqueta->setSql(QString::fromUtf8(CycleSql::Q_PreEtiquetaAplipack));
    auto linhaProducao = std::make_shared<Query>();
    linhaProducao->setSql(QString::fromUtf8(CycleSql::Q_LinhaProducao));
    LeituraAplipack::Consultas consultas;
    consultas.preEtiqueta =
        [preEtiqueta](
            const QString &idAlfanumerico) -> std::optional<LeituraAplipack::PreEtiqueta> {
        preEtiqueta->bind(QStringLiteral("vIdAlfanumerico"), idAlfanumerico, ParamType::String);
        preEtiqueta->open();
        // The row is read out before close(), and the result below is built from that record
        // alone, so the query is free to be bound again at the next call.
        const Record r = RecordSet::read(*preEtiqueta).record(0);
        preEtiqueta->close();
        if (r.isEmpty())
            return std::nullopt;
        return LeituraAplipack::PreEtiqueta{
            r.value(QStringLiteral("ID_PRE_ETIQUETA")).toLongLong(),
            static_cast<int>(r.value(QStringLiteral("ID_LINHA_PRODUCAO")).toLongLong())};
    };
    consultas.linhaProducao = [linhaProducao](int idLinha) {
        linhaProducao->bind(QStringLiteral("id_linha_producao"), idLinha, ParamType::Integer);
        linhaProducao->open();
        // Only the existence of the line matters here; none of its columns is read.
        const bool existe = !linhaProducao->eof();
        linhaProducao->close();
        return existe;
    };

    TF_ProducaoAutomatizada *t = &tela;
    LeituraAplipack::Recepcao recepcao = recepcaoDaTela(tela, [t](const QString &mensagem) {
        t->ssClientAutomatizacaoRead(mensagem.toLatin1()); // the message came as Latin-1
    });
    // the controller never sends a message again: one the run did not take is the next run's
    recepcao.pendentes = tela.receptionSlots().controllerMessages();
    return std::make_shared<LeituraAplipack>(
        std::move(recepcao), std::move(consultas), std::move(pararSolicitado), link,
        [t](const QString &mensagem) { t->Monitoragem(mensagem); }, &tela);
}

// The station's tag names (Q_ParametrosPLC) for the line's company; no row is a failure.
LeituraAsuan::Tags parametrosPLC(const Variant &codigoEmpresa, const QString &estacao)
{
    Query q;
    q.setSql(QString::fromUtf8(Sql::Q_ParametrosPLC));
    q.bind(QStringLiteral("codigo_empresa"), codigoEmpresa, ParamType::Float);
    q.bind(QStringLiteral("estacao"), estacao, ParamType::String);
    q.open();
    const Record r = RecordSet::read(q).record(0);
    // An exception and not empty tags: verificaPLC() catches it and gives its text as the reason
    // the PLC cannot be used.
    if (r.isEmpty())
        throw std::runtime_error("no PLC tags for the station " + estacao.toStdString());
    // These fill Tags by position, so their order must follow that of its fields.
    return {r.value(QStringLiteral("PLC_TAG_SERVER")).toString(),
            r.value(QStringLiteral("PLC_TAG_IDENTIFICADOR")).toString(),
            r.value(QStringLiteral("PLC_TAG_READ_ITEM1")).toString(),
            r.value(QStringLiteral("PLC_TAG_WRITE_ITEM1")).toString()};
}

std::shared_ptr<BoxReadStep> leituraAsuan(TF_ProducaoAutomatizada &tela, const Record &linha,
                                          LigacaoThread thread)
{
    LeituraAsuan::Inicio inicio;
    inicio.pastaBiblioteca = pastaBibliotecaOpc().isEmpty()
                                 ? libraryFolder(QStringLiteral(OPC_CLIENT_LIBRARY))
                                 : pastaBibliotecaOpc();
    // The company code and the station's name are copied now and the tags read only when the step
    // calls this, so the query runs then and needs neither the record nor the screen. A failure to
    // find the tags therefore surfaces inside the step's start, not in this function.
    inicio.leTags = [codigoEmpresa = linha.value(QStringLiteral("CODIGO_EMPRESA")),
                     estacao = tela.estacao()] { return parametrosPLC(codigoEmpresa, estacao); };
    inicio.registraFalha = [registra = thread.registraFalhaInicio,
                            idLinha = linha.value(QStringLiteral("ID_LINHA_PRODUCAO"))](
                               const QString &erro, LeituraAsuan::LinhaDoErro qual) {
        // Chooses the line recorded with the failure: none for SemLinha, the selected line's id
        // for LinhaSelecionada and 0 for LinhaDaCaixa. The last argument tells whether a line goes
        // with it, which sets the null of the first case apart from the 0 of the last.
        switch (qual) {
        case LeituraAsuan::LinhaDoErro::SemLinha:
            return registra(erro, Variant(), false);
        case LeituraAsuan::LinhaDoErro::LinhaSelecionada:
            return registra(erro, idLinha, true);
        case LeituraAsuan::LinhaDoErro::LinhaDaCaixa:
            return registra(erro, Variant(0), true); // vLinhaProducao: no box read yet
        }
    };
    inicio.janelaAvisos = &tela;
    TF_ProducaoAutomatizada *t = &tela;
    return std::make_shared<LeituraAsuan>(
        inicio, std::move(thread.pararSolicitado), std::move(thread.FStringAnterior),
        [t](const QString &mensagem) { t->Monitoragem(mensagem); });
}

// The reader's code against the plant, on the reading thread: its pre-label must exist and
// its line be one this station may run; the line gives the weighing time-out and whether a
// box it rejects gets an error label.
QString validaPreEtiquetaLeitor(const QString &idPreEtiqueta, int &idLinha, int &limiteMs,
                                std::optional<int> &imprimeEtiquetaErro)
{
    using namespace ErrosProducao;
    // The checks go from the text to its pre-label and then to that label's line, and the first
    // that fails gives the message returned. An empty text and ten zeros count as nothing read, so
    // they end before a query is made.
    if (idPreEtiqueta.isEmpty() || idPreEtiqueta == QLatin1String("0000000000"))
        return ERROR_0001;
    Query preEtiqueta;
    preEtiqueta.setSql(QString::fromUtf8(CycleSql::Q_PreEtiquetaLeitor));
    bool numero = false;
    // A text that is not a number, such as "12A4", is looked up as 0 instead of being refused
    // here; "0000012345" is looked up as 12345.
    const qlonglong id = idPreEtiqueta.toLongLong(&numero);
    preEtiqueta.bind(QStringLiteral("id_pre_etiqueta"), numero ? id : 0, ParamType::Integer);
    preEtiqueta.open();
    if (preEtiqueta.eof())
        return ERROR_0004;
    // The results are written as soon as they are known: idLinha is already set when ERROR_0014 is
    // returned, while limiteMs and imprimeEtiquetaErro change only when every check has passed.
    idLinha = int(qRound64(preEtiqueta.value(QStringLiteral("ID_LINHA_PRODUCAO")).toDouble()));
    Query linha;
    linha.setSql(QString::fromUtf8(CycleSql::Q_LinhaProducao));
    linha.bind(QStringLiteral("id_linha_producao"), idLinha, ParamType::Integer);
    linha.open();
    if (linha.eof())
        return ERROR_0014;
    limiteMs = int(qRound64(linha.value(QStringLiteral("TIMEOUT_PESAGEM")).toDouble()));
    imprimeEtiquetaErro =
        int(qRound64(linha.value(QStringLiteral("IMPRIME_ETIQUETA_ERRO")).toDouble()));
    // An empty text means that the code was accepted.
    return {};
}

std::shared_ptr<BoxReadStep> leituraLeitorBalanca(TF_ProducaoAutomatizada &tela,
                                                  const Record &linha,
                                                  std::function<bool()> pararSolicitado)
{
    TF_ProducaoAutomatizada *t = &tela;
    LeituraLeitorBalanca::Recepcao recepcao;
    recepcao.pacoteLeitor = [t](const QString &pacote) { t->DataPacketLeitorPacket(pacote); };
    recepcao.pacoteBalanca = [t](const QString &pacote) { t->DataPacketBalancaPacket(pacote); };
    recepcao.recebidoBalanca = [t](const QByteArray &dados) { t->ssClientBalancaRead(dados); };
    // This callback and limpaBalanca below work on the same slot of the screen, one reading the
    // scale's text and the other emptying it.
    recepcao.vRetornoComPortBalanca = [t] {
        return t->receptionSlots().value(ReceptionSlots::vRetornoComPortBalanca);
    };
    recepcao.limpaBalanca = [t] {
        t->receptionSlots().clear(ReceptionSlots::vRetornoComPortBalanca);
    };
    recepcao.codigosLeitor = tela.receptionSlots().readerCodes();
    LeituraLeitorBalanca::Regras regras;
    regras.validaPreEtiqueta = validaPreEtiquetaLeitor;
    regras.erroTamanho = ErrosProducao::ERROR_0019_Texto;
    regras.erroSemPeso = ErrosProducao::ERROR_0002;
    LeituraLeitorBalanca::Estacao estacao;
    estacao.codigoEmpresa =
        qint32(qRound64(linha.value(QStringLiteral("CODIGO_EMPRESA")).toDouble()));
    estacao.nome = tela.estacao();
    // cria() may return null; the test below turns that into an exception, so the caller receives
    // either a usable step or InicioAbortado.
    auto passo = LeituraLeitorBalanca::cria(
        std::move(recepcao), std::move(regras), std::move(pararSolicitado), estacao,
        [t](const QString &mensagem) { t->Monitoragem(mensagem); }, &tela);
    if (!passo)
        throw InicioAbortado(); // no scale or no serial port: the operator has been told
    return passo;
}

} // namespace

void setPastaBibliotecaOpc(const QString &pasta)
{
    pastaBibliotecaOpc() = pasta;
}

std::shared_ptr<BoxReadStep> criaLeituraCaixa(TF_ProducaoAutomatizada &tela, QString &vEsteira,
                                              LigacaoThread thread)
{
    // Copied and not moved out of thread, because the Asuan branch hands the whole of thread on
    // and its builder takes pararSolicitado from there.
    std::function<bool()> pararSolicitado = thread.pararSolicitado;
    const Record linha = tela.linhaSelecionada();
    // The port and host of the controllers are taken from this freshly read row, not from the
    // selected one.
    const Record daLinha = linhaProducao(linha);

    const bool todas =
        linha.value(QStringLiteral("DESCRICAO")).toString() == QLatin1String("TODAS");
    // With "TODAS" chosen and at least one Aplipack line available, that supplier wins whatever
    // vEsteira held. The parameter is a reference, so the caller sees the change too.
    if (todas && !tela.validaTodasLinhasAplipack().isEmpty())
        vEsteira = Aplipack;

    if (vEsteira == Aplipack)
        return leituraAplipack(tela, todas ? tela.validaTodasLinhasAplipack().record(0) : daLinha,
                               std::move(pararSolicitado));
    if (vEsteira == Torfresma)
        return leituraTorfresma(tela, daLinha, std::move(pararSolicitado));
    // This branch and the next take the selected row itself, since they need only its ids and no
    // port or host.
    if (vEsteira == Asuan)
        return leituraAsuan(tela, linha, std::move(thread));
    return leituraLeitorBalanca(tela, linha, std::move(pararSolicitado));
}

namespace {

// Upper limit for one address; the calling thread is blocked for as long as the wait lasts.
constexpr int EsperaConexaoMs = 5000;

// Empty when something accepts a connection at the address, otherwise the reason.
QString enderecoAusente(const QString &host, quint16 porta)
{
    QTcpSocket socket;
    socket.connectToHost(host, porta);
    if (socket.waitForConnected(EsperaConexaoMs)) {
        // The connection was the whole test, so it is dropped at once without sending anything.
        socket.abort();
        return {};
    }
    return QStringLiteral("nothing accepts a connection there (%1)").arg(socket.errorString());
}

// A serial port of the station's rows: the device there and this user may open it.
QString dispositivoAusente(const QString &nomePorta)
{
    const QString caminho = caminhoPortaSerial(nomePorta);
    const QFileInfo dispositivo(caminho);
    // Tested before the permissions, because a missing device also counts as neither readable nor
    // writable and would be reported as a matter of user rights.
    if (!dispositivo.exists())
        return QStringLiteral("no device %1").arg(caminho);
    if (!dispositivo.isReadable() || !dispositivo.isWritable())
        return QStringLiteral("%1 cannot be opened by this user (the station's user needs the "
                              "group dialout)")
            .arg(caminho);
    return {};
}

QList<EquipamentoVerificado> verificaControladorServidor(const Record &daLinha)
{
    const auto link = ligacaoDaLinha<LeituraTorfresma::Linha>(daLinha);
    const QString equipamento =
        QStringLiteral("controller port %1 (korva_pcp.linha_producao.port_automatizacao)")
            .arg(link.porta);
    if (link.porta == 0)
        return {{equipamento, QStringLiteral("the line has no port for its controller")}};
    QTcpServer servidor;
    // Actually takes the port, on all interfaces, to learn whether it is free. The server is
    // local, so the port is released again when the function returns.
    if (!servidor.listen(QHostAddress::Any, link.porta))
        return {
            {equipamento, QStringLiteral("the station cannot listen there (%1): another program "
                                         "holds the port")
                              .arg(servidor.errorString())}};
    return {{equipamento, {}}};
}

QList<EquipamentoVerificado> verificaControladorCliente(const Record &daLinha)
{
    const auto link = ligacaoDaLinha<LeituraAplipack::Linha>(daLinha);
    const QString equipamento = QStringLiteral("controller at %1:%2 (korva_pcp.linha_producao."
                                               "host_automatizacao, port_automatizacao)")
                                    .arg(link.host)
                                    .arg(link.porta);
    // Without a full address no connection is tried, and the operator reads that the setting is
    // missing and not that a connection failed.
    if (link.host.isEmpty() || link.porta == 0)
        return {{equipamento, QStringLiteral("the line has no controller address")}};
    return {{equipamento, enderecoAusente(link.host, link.porta)}};
}

QList<EquipamentoVerificado> verificaPLC(const Record &linha, const QString &estacao)
{
    // A name without the address, for failures before the tags are read; it is replaced as soon as
    // the server is known.
    QString equipamento = QStringLiteral("PLC (korva_pcp.parametro_balanca.plc_tag_*)");
    LeituraAsuan::Tags tags;
    try {
        tags = parametrosPLC(linha.value(QStringLiteral("CODIGO_EMPRESA")), estacao);
    } catch (const std::exception &e) {
        return {{equipamento, QString::fromUtf8(e.what())}};
    }
    equipamento = QStringLiteral("PLC at %1 (korva_pcp.parametro_balanca.plc_tag_server)")
                      .arg(tags.TagServer);
    // Declared outside the try block so that the library outlives it: only the construction may
    // throw its way into the report, and the calls after it answer with -1 on failure.
    std::unique_ptr<OpcLibrary> opc;
    try {
        opc = std::make_unique<OpcLibrary>(pastaBibliotecaOpc().isEmpty()
                                               ? libraryFolder(QStringLiteral(OPC_CLIENT_LIBRARY))
                                               : pastaBibliotecaOpc());
    } catch (const std::exception &e) {
        return {{equipamento, QString::fromUtf8(e.what())}};
    }
    const int32_t conexao = opc->ConnectOPC(tags.TagServer);
    // No group is asked for without a connection, so the single test below covers both failures. A
    // connection whose group failed is still closed before returning.
    const int32_t grupo = conexao == -1 ? -1 : opc->AddOPCGroup(conexao);
    if (grupo == -1) {
        if (conexao != -1)
            opc->DisconnectOPC(conexao);
        return {{equipamento, QStringLiteral("the OPC UA server does not answer")}};
    }
    // the items the read step adds, in its order
    QStringList itens{tags.TagWrite, tags.TagIdent};
    // The upper bound is included, so there is one read item more than QtdeTagLeitura: a value of
    // 3 would give the items 0 to 3.
    for (int i = 0; i <= LeituraAsuan::QtdeTagLeitura; ++i)
        itens << LeituraAsuan::itemLeitura(tags.TagRead, i);
    QStringList ausentes;
    for (const QString &item : std::as_const(itens)) {
        // Each item is added only to see whether the server knows it and is removed at once, so
        // the group holds none when it is removed after the loop.
        const int32_t handle = opc->AddOPCItem(conexao, grupo, item);
        if (handle == -1)
            ausentes << item;
        else
            opc->RemoveOPCItem(conexao, grupo, handle);
    }
    opc->RemoveOPCGroup(conexao, grupo);
    opc->DisconnectOPC(conexao);
    QList<EquipamentoVerificado> verificados{{equipamento, {}}};
    // The server has answered by now, so the tags get an entry of their own. At most three missing
    // ones are named: with A, B, C, D and E missing the text ends in "A, B, C, ...".
    verificados.append({QStringLiteral("PLC tags (korva_pcp.parametro_balanca.plc_tag_write_item1, "
                                       "plc_tag_identificador, plc_tag_read_item1)"),
                        ausentes.isEmpty()
                            ? QString()
                            : QStringLiteral("the server does not know ") +
                                  ausentes.mid(0, 3).join(QStringLiteral(", ")) +
                                  (ausentes.size() > 3 ? QStringLiteral(", ...") : QString())});
    return verificados;
}

QList<EquipamentoVerificado> verificaLeitorBalanca(const Record &linha, const QString &estacao)
{
    const auto codigoEmpresa =
        qint32(qRound64(linha.value(QStringLiteral("CODIGO_EMPRESA")).toDouble()));
    const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(codigoEmpresa, estacao, 0);
    // Without parameters there are no ports to test, so a single entry stands for both reader and
    // scale.
    if (!p.Parametrizado)
        return {{QStringLiteral("reader and scale (korva_pcp.parametro_balanca)"),
                 QStringLiteral("the station has no peripheral parameters")}};
    QList<EquipamentoVerificado> verificados;
    // A blank port name is reported as a missing setting; only a filled one is looked up as a
    // device.
    verificados.append({QStringLiteral("reader on %1 (korva_pcp.parametro_balanca.porta_leitor)")
                            .arg(p.PortaComunicacaoLeitor),
                        p.PortaComunicacaoLeitor.trimmed().isEmpty()
                            ? QStringLiteral("the station has no reader port")
                            : dispositivoAusente(p.PortaComunicacaoLeitor)});
    if (p.AtivaLeitor2 != 0)
        verificados.append({QStringLiteral("second reader on %1 (korva_pcp.parametro_balanca."
                                           "porta_leitor_2)")
                                .arg(p.PortaComunicacaoLeitor2),
                            dispositivoAusente(p.PortaComunicacaoLeitor2)});
    // The scale adds exactly one entry in each case: a device test for "S", a connection test for
    // "I", and otherwise a message that the setting is neither.
    if (p.balancaComunicacao == QLatin1String("S"))
        verificados.append({QStringLiteral("scale on %1 (korva_pcp.parametro_balanca_item.porta)")
                                .arg(p.PortaComunicacao),
                            dispositivoAusente(p.PortaComunicacao)});
    else if (p.balancaComunicacao == QLatin1String("I"))
        verificados.append({QStringLiteral("scale at %1:%2 (korva_pcp.parametro_balanca_item.ip, "
                                           "ip_porta)")
                                .arg(p.balancaIP)
                                .arg(p.balancaIpPorta),
                            enderecoAusente(p.balancaIP, quint16(p.balancaIpPorta))});
    else
        verificados.append({QStringLiteral("scale (korva_pcp.parametro_balanca_item.comunicacao)"),
                            QStringLiteral("the default scale item is neither serial (S) nor "
                                           "TCP (I)")});
    return verificados;
}

} // namespace

QList<EquipamentoVerificado> verificaEquipamentoLinha(const Record &linha, const QString &estacao)
{
    // The supplier comes from the row given, and so do the controller's port and host: unlike
    // criaLeituraCaixa(), nothing here reads the line again, so the caller's record must already
    // hold those columns.
    const QString vEsteira = linha.value(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).toString();
    if (vEsteira == Aplipack)
        return verificaControladorCliente(linha);
    if (vEsteira == Torfresma)
        return verificaControladorServidor(linha);
    if (vEsteira == Asuan)
        return verificaPLC(linha, estacao);
    return verificaLeitorBalanca(linha, estacao);
}
