#include "LeituraAplipack.h"

#include "AplipackFramer.h"
#include "ControllerServerLink.h"
#include "ErrosProducao.h"
#include "MessageBoxes.h"
#include "PlantLocale.h"
#include "RotinasPeriferico.h"

#include <chrono>
#include <cmath>

using namespace ErrosProducao;

namespace {

// Longest wait before the stop request is looked at again; a message ends it at once.
constexpr std::chrono::milliseconds intervaloEspera(20);

bool soDigitos(const QString &texto)
{
    if (texto.isEmpty())
        return false;
    for (const QChar c : texto) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Positions 21-25, kilograms with "." as decimal point, as whole grams in digits; false
// when they are not a weight.
bool pesoEmGramas(const QString &mensagem, QString &gramas)
{
    QString peso = mensagem.mid(20, 5).trimmed();
    const qsizetype ponto = peso.indexOf(QLatin1Char('.'));
    if (ponto >= 0)
        peso[ponto] = QLatin1Char(',');
    bool ok = false;
    const double kg = plantLocale().toDouble(peso, &ok);
    if (!ok || !std::isfinite(kg))
        return false;
    // 15 significant digits, as the weight is written back: 12.34 kg is 12340, not 12339.99...
    gramas = QString::number(kg * 1000.0, 'g', 15);
    return soDigitos(gramas); // not negative, no fraction of a gram, no exponent
}

} // namespace

LeituraAplipack::LeituraAplipack(Recepcao recepcao, Consultas consultas,
                                 std::function<bool()> pararSolicitado, const Linha &linha, Log log,
                                 QWidget *janelaAvisos, ControllerClientLink::Intervalos intervalos)
    : m_recepcao(std::move(recepcao)), m_consultas(std::move(consultas)),
      m_parar(std::move(pararSolicitado)), m_log(std::move(log))
{
    m_link = std::make_unique<ControllerClientLink>(
        [this](const QString &mensagem) { recebe(mensagem); }, m_log, intervalos);
    const QString host = linha.host.trimmed();
    QString erro;
    QList<QHostAddress> enderecos;
    if (host.isEmpty())
        erro = QStringLiteral("Host não informado");
    else if (linha.porta == 0)
        erro = QStringLiteral("Porta não informada");
    else
        ControllerServerLink::resolveHost(host, enderecos, erro);
    if (!erro.isEmpty()) {
        showMessageBox(QStringLiteral("Não foi possível abrir a porta de comunicação ") +
                           QLatin1Char('"') + erro,
                       QStringLiteral(".:: Advertência ::."), QMessageBox::Warning, QMessageBox::Ok,
                       janelaAvisos);
        return;
    }
    m_link->open(host, linha.porta);
    ControllerClientLink *link = m_link.get();
    VerificaConexaoSocket([link] { return link->isConnected(); }, host, linha.porta, janelaAvisos);
}

LeituraAplipack::~LeituraAplipack()
{
    fechaLinks();
}

void LeituraAplipack::recebe(const QString &mensagem)
{
    if (m_recepcao.recebido)
        m_recepcao.recebido(mensagem);
    {
        std::scoped_lock lock(m_lock);
        m_fila.push_back(mensagem);
    }
    m_chegou.notify_all();
}

QString LeituraAplipack::LeituraCaixa(QString &vERRO)
{
    QString mensagem;
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_fechado || m_parar())
                return {};
            if (m_fila.empty()) {
                m_chegou.wait_for(lock, intervaloEspera);
                continue;
            }
            mensagem = std::move(m_fila.front());
            m_fila.pop_front();
            lock.unlock(); // vControleValor is under the screen's lock
            const bool repetida = mensagem == m_recepcao.vControleValor();
            if (repetida)
                log(QStringLiteral("Leitura igual à anterior ignorada: ") + mensagem);
            else
                m_recepcao.setVControleValor(mensagem);
            lock.lock();
            if (!repetida)
                break;
        }
    }
    return converteMensagem(mensagem, m_consultas, vERRO);
}

QString LeituraAplipack::converteMensagem(const QString &mensagem, const Consultas &consultas,
                                          QString &vERRO)
{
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
    if (!consultas.linhaProducao(preEtiqueta->linha)) {
        vERRO = ERROR_0014;
        return mensagem;
    }

    const QString produto = mensagem.mid(10, 6).trimmed();
    if (!soDigitos(produto)) {
        vERRO = ERROR_0006;
        return mensagem;
    }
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

void LeituraAplipack::paraEsteira()
{
    m_link->close();
}

void LeituraAplipack::fechaLinks()
{
    m_link->close(); // no message arrives after this
    std::deque<QString> restantes;
    {
        std::scoped_lock lock(m_lock);
        m_fechado = true;
        restantes.swap(m_fila);
    }
    m_chegou.notify_all();
    for (const QString &mensagem : restantes)
        log(QStringLiteral("Leitura descartada no encerramento: ") + mensagem);
}

void LeituraAplipack::log(const QString &linha) const
{
    if (m_log)
        m_log(linha);
}
