/*
 * Turns the controller's fixed-position messages into box readings. The link's callback queues
 * each message in m_fila, LeituraCaixa takes one on the reading thread, and converteMensagem
 * checks its fields, looks up the pre-label and builds the reading, or hands the message back with
 * vERRO set. While the database connection is lost, the message stays in a retry loop, from which
 * a stop returns it to the queue.
 */
#include "LeituraAplipack.h"

#include "AplipackFramer.h"
#include "ControllerServerLink.h"
#include "DatabaseError.h"
#include "Digits.h"
#include "ErrosProducao.h"
#include "MessageBoxes.h"
#include "PlantLocale.h"
#include "RotinasPeriferico.h"

#include <cmath>

using namespace ErrosProducao;

namespace {

// Positions 21-25, kilograms with "." as decimal point, as whole grams in digits; false
// when they are not a weight.
bool pesoEmGramas(const QString &mensagem, QString &gramas)
{
    QString peso = mensagem.mid(20, 5).trimmed();
    const qsizetype ponto = peso.indexOf(QLatin1Char('.'));
    // The parse below expects a decimal comma; a weight already written with one passes unchanged.
    if (ponto >= 0)
        peso[ponto] = QLatin1Char(',');
    bool ok = false;
    const double kg = plantLocale().toDouble(peso, &ok);
    if (!ok || !std::isfinite(kg))
        return false;
    // 15 significant digits, as the weight is written back: 12.34 kg is 12340, not 12339.99...
    gramas = QString::number(kg * 1000.0, 'g', 15);
    return isAsciiDigits(gramas); // not negative, no fraction of a gram, no exponent
}

} // namespace

// m_fila gets a copy of m_parar, so the queue and the retry loop in LeituraCaixa obey the same
// stop request. A refused address leaves the link made but not opened, so the other methods can
// use m_link without a null check.
LeituraAplipack::LeituraAplipack(Recepcao recepcao, Consultas consultas,
                                 std::function<bool()> pararSolicitado, const Linha &linha, Log log,
                                 QWidget *janelaAvisos, ControllerClientLink::Intervalos intervalos)
    : m_consultas(std::move(consultas)), m_parar(std::move(pararSolicitado)), m_log(log),
      m_fila(std::move(recepcao), m_parar, log)
{
    // every "NO LEIDO" is a box of its own, however many come in a row
    m_fila.entregaRepetidas(
        [](const QString &texto) { return texto.contains(AplipackFramer::naoLido); });
    // log is moved only here, after m_log and m_fila have taken their copies.
    m_link = std::make_unique<ControllerClientLink>(
        [this](const QString &mensagem) { m_fila.recebe(mensagem); }, std::move(log), intervalos);
    const QString host = linha.host.trimmed();
    QString erro;
    QList<QHostAddress> enderecos;
    // The first problem found is the one reported, and a blank host or zero port is not looked up.
    if (host.isEmpty())
        erro = QStringLiteral("Host não informado");
    else if (linha.porta == 0)
        erro = QStringLiteral("Porta não informada");
    else
        ControllerServerLink::resolveHost(host, enderecos, erro);
    m_endereco = host + QLatin1Char(':') + QString::number(linha.porta);
    if (!erro.isEmpty()) {
        m_endereco += QStringLiteral(" (") + erro + QLatin1Char(')');
        showMessageBox(QStringLiteral("Não foi possível abrir a porta de comunicação ") +
                           QLatin1Char('"') + erro,
                       QStringLiteral(".:: Advertência ::."), QMessageBox::Warning, QMessageBox::Ok,
                       janelaAvisos);
        return;
    }
    m_link->open(host, linha.porta);
    ControllerClientLink *link = m_link.get();
    VerificaConexaoSocket([link] { return link->isConnected(); }, host, linha.porta, janelaAvisos);
    m_conecta = true;
}

// A refused address leaves m_conecta false, so the address and its reason are returned for the
// life of the step.
QString LeituraAplipack::equipamentoAusente() const
{
    // the link connects by itself: this only says whether it has
    return m_conecta && m_link->isConnected() ? QString()
                                              : QStringLiteral("controlador ") + m_endereco;
}

LeituraAplipack::~LeituraAplipack()
{
    fechaLinks();
}

QString LeituraAplipack::LeituraCaixa(QString &vERRO, int &vLinhaProducao)
{
    const std::optional<FilaControlador::Mensagem> mensagem = m_fila.proxima();
    if (!mensagem)
        return {};
    // The controller never sends a message again: without its database the box waits.
    for (bool avisado = false;; avisado = true) {
        try {
            return converteMensagem(mensagem->texto, m_consultas, vERRO, vLinhaProducao);
        } catch (const DatabaseError &falha) {
            // Only a lost connection is retried; other database errors go to the caller.
            if (!falha.isConnectionLost())
                throw;
            if (!avisado && m_log)
                m_log(QStringLiteral("Banco de dados perdido, a mensagem espera por ele: ") +
                      mensagem->texto);
        }
        // converteMensagem sets vERRO but does not clear it, so an old text would mark the next
        // good reading as failed.
        vERRO.clear();
        if (pausaInterrompivel(500, m_parar)) {
            m_fila.devolve(*mensagem);
            return {};
        }
    }
}

QString LeituraAplipack::converteMensagem(const QString &mensagem, const Consultas &consultas,
                                          QString &vERRO, int &vLinhaProducao)
{
    // Tested before the fixed positions are read, so an unread box gets this error whatever its
    // other fields hold.
    if (mensagem.contains(AplipackFramer::naoLido)) {
        vERRO = ERROR_0023;
        return mensagem;
    }

    QString gramas;
    if (!pesoEmGramas(mensagem, gramas)) {
        vERRO = ERROR_0002;
        return mensagem;
    }

    const QString idAlfanumerico = mensagem.mid(2, 7).trimmed();
    // An id of 0000012 leaves 12 and goes on to the look-up with its zeros; 0000000 leaves nothing
    // and is refused.
    if (idAlfanumerico.isEmpty() || QString(idAlfanumerico).remove(QLatin1Char('0')).isEmpty()) {
        vERRO = ERROR_0001;
        return mensagem;
    }

    const std::optional<PreEtiqueta> preEtiqueta = consultas.preEtiqueta(idAlfanumerico);
    // an id of more than ten digits cannot be carried by the reading
    if (!preEtiqueta || preEtiqueta->id <= 0 || preEtiqueta->id > 9'999'999'999LL) {
        vERRO = ERROR_0004;
        return mensagem;
    }
    // Set before the line is checked, so the caller knows the line even when ERROR_0014 follows.
    vLinhaProducao = preEtiqueta->linha;
    if (!consultas.linhaProducao(preEtiqueta->linha)) {
        vERRO = ERROR_0014;
        return mensagem;
    }

    const QString produto = mensagem.mid(10, 6).trimmed();
    if (!isAsciiDigits(produto)) {
        vERRO = ERROR_0006;
        return mensagem;
    }
    // Product 001234, pre-label id 56789, 007 in positions 17-19 and 12.34 kg give
    // 0000012340000056789R1007%12340g. Padding does not shorten a longer number: the six-position
    // product and the id limit above keep the widths at 9 and 10.
    return QString::number(produto.toLongLong()).rightJustified(9, QLatin1Char('0')) +
           QString::number(preEtiqueta->id).rightJustified(10, QLatin1Char('0')) +
           QStringLiteral("R1") + mensagem.mid(16, 3) + QLatin1Char('%') + gramas +
           QLatin1Char('g');
}

QString LeituraAplipack::Aguardando()
{
    return QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack...");
}

QString LeituraAplipack::Sincronizar()
{
    return QStringLiteral("Executando Processo...");
}

// The queue stays open, so messages already received can still be taken until the stop request or
// fechaLinks.
void LeituraAplipack::paraEsteira()
{
    m_link->close();
}

void LeituraAplipack::fechaLinks()
{
    m_link->close(); // no message arrives after this
    // On the destructor's repeated call a queue of the run's own is already empty, so no message
    // is logged twice.
    m_fila.fecha();
}
