#include "LeituraTorfresma.h"

#include "MessageBoxes.h"

#include <chrono>

namespace {

// Longest wait before the stop request is looked at again; a reading ends it at once.
constexpr std::chrono::milliseconds intervaloEspera(20);

} // namespace

LeituraTorfresma::LeituraTorfresma(Recepcao recepcao, std::function<bool()> pararSolicitado,
                                   const Linha &linha, Log log, QWidget *janelaAvisos)
    : m_recepcao(std::move(recepcao)), m_parar(std::move(pararSolicitado)), m_log(std::move(log))
{
    m_link = std::make_unique<ControllerServerLink>(
        [this](const QString &leitura, quint64 conexao) { recebe(leitura, conexao); }, m_log);
    QString erro;
    QList<QHostAddress> permitidos;
    bool aberta = false;
    // port 0 would listen on any free port, where no controller looks for the station
    if (linha.porta == 0)
        erro = QStringLiteral("Porta não informada");
    else if (ControllerServerLink::resolveHost(linha.host, permitidos, erro))
        aberta = m_link->listen(linha.porta, permitidos, erro);
    if (!aberta)
        showMessageBox(QStringLiteral("Não foi possível abrir a porta de comunicação ") +
                           QLatin1Char('"') + erro,
                       QStringLiteral(".:: Advertência ::."), QMessageBox::Warning, QMessageBox::Ok,
                       janelaAvisos);
}

LeituraTorfresma::~LeituraTorfresma()
{
    fechaLinks();
}

void LeituraTorfresma::recebe(const QString &leitura, quint64 conexao)
{
    if (m_recepcao.recebido)
        m_recepcao.recebido(leitura);
    {
        std::scoped_lock lock(m_lock);
        m_fila.push_back({leitura, conexao});
    }
    m_chegou.notify_all();
}

QString LeituraTorfresma::LeituraCaixa(QString &vERRO)
{
    (void)vERRO; // this controller reports no failure of its own
    std::unique_lock lock(m_lock);
    m_conexaoAtual = 0; // the previous box has had its answers
    for (;;) {
        if (m_fechado || m_parar())
            return {};
        if (m_fila.empty()) {
            m_chegou.wait_for(lock, intervaloEspera);
            continue;
        }
        Leitura leitura = std::move(m_fila.front());
        m_fila.pop_front();
        lock.unlock(); // vControleValor is under the screen's lock
        const bool repetida = leitura.texto == m_recepcao.vControleValor();
        if (repetida)
            log(QStringLiteral("Leitura igual à anterior ignorada: ") + leitura.texto);
        else
            m_recepcao.setVControleValor(leitura.texto);
        lock.lock();
        if (!repetida) {
            m_conexaoAtual = leitura.conexao;
            return leitura.texto;
        }
    }
}

void LeituraTorfresma::respondeControlador(const QString &resposta)
{
    quint64 conexao = 0;
    {
        std::scoped_lock lock(m_lock);
        conexao = m_conexaoAtual;
    }
    m_link->send(conexao, resposta);
}

void LeituraTorfresma::fechaLinks()
{
    m_link->close(); // no reading arrives after this
    std::deque<Leitura> restantes;
    {
        std::scoped_lock lock(m_lock);
        m_fechado = true;
        restantes.swap(m_fila);
    }
    m_chegou.notify_all();
    for (const Leitura &leitura : restantes)
        log(QStringLiteral("Leitura descartada no encerramento: ") + leitura.texto);
}

void LeituraTorfresma::log(const QString &linha) const
{
    if (m_log)
        m_log(linha);
}
