#include "LeituraTorfresma.h"

#include "MessageBoxes.h"

LeituraTorfresma::LeituraTorfresma(Recepcao recepcao, std::function<bool()> pararSolicitado,
                                   const Linha &linha, Log log, QWidget *janelaAvisos)
    : m_fila(std::move(recepcao), std::move(pararSolicitado), log), m_log(log)
{
    m_fila.entregaRepetidas(true);
    m_link = std::make_unique<ControllerServerLink>(
        [this](const QString &leitura, quint64 conexao) { m_fila.recebe(leitura, conexao); },
        std::move(log));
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

QString LeituraTorfresma::LeituraCaixa(QString &vERRO, int & /*vLinhaProducao*/)
{
    (void)vERRO;        // this controller reports no failure of its own
    m_conexaoAtual = 0; // the previous box has had its answers
    for (;;) {
        const std::optional<FilaControlador::Mensagem> leitura = m_fila.proxima();
        if (!leitura)
            return {};
        QString resposta;
        {
            std::scoped_lock lock(m_respostaLock);
            if (!leitura->repetida)
                m_ultimaResposta.clear();
            resposta = m_ultimaResposta;
        }
        // a refusal by the box's rules stands; a failure (the database away) is tried again
        if (leitura->repetida && resposta.startsWith(QLatin1String("400: ERROR_"))) {
            if (m_log)
                m_log(QStringLiteral("Leitura repetida respondida novamente: ") + leitura->texto);
            m_link->send(leitura->conexao, resposta);
            continue;
        }
        m_conexaoAtual = leitura->conexao;
        return leitura->texto;
    }
}

void LeituraTorfresma::respondeControlador(const QString &resposta)
{
    {
        std::scoped_lock lock(m_respostaLock);
        m_ultimaResposta = resposta;
    }
    m_link->send(m_conexaoAtual, resposta);
}

void LeituraTorfresma::encerraLeituras()
{
    m_fila.fecha();
}

void LeituraTorfresma::fechaLinks()
{
    m_link->close(); // no reading arrives after this
    m_fila.fecha();
}
