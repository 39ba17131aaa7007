#include "LeituraTorfresma.h"

#include "CodePage1252.h"
#include "ControllerServerLink.h"
#include "MessageBoxes.h"

#include <QMetaObject>
#include <QThread>

namespace {

// Longest pause between two looks at the slot and the stop request.
constexpr int intervaloEspera = 20;

} // namespace

LeituraTorfresma::LeituraTorfresma(Recepcao recepcao, std::function<bool()> pararSolicitado,
                                   quint16 porta, QObject *dono, QWidget *janelaAvisos)
    : m_recepcao(std::move(recepcao)), m_parar(std::move(pararSolicitado))
{
    m_link = new ControllerServerLink(m_recepcao.recebido, dono);
    QString erro;
    // port 0 would listen on any free port, where no controller looks for the station
    const bool aberta = porta != 0 ? m_link->listen(porta, erro)
                                   : (erro = QStringLiteral("Porta não informada"), false);
    if (!aberta)
        showMessageBox(QStringLiteral("Não foi possível abrir a porta de comunicação ") +
                           QLatin1Char('"') + erro,
                       QStringLiteral(".:: Advertência ::."), QMessageBox::Warning, QMessageBox::Ok,
                       janelaAvisos);
}

LeituraTorfresma::~LeituraTorfresma() = default;

QString LeituraTorfresma::LeituraCaixa(QString &vERRO)
{
    (void)vERRO; // this controller reports no failure of its own
    for (;;) {
        // the count first: data arriving after the look below ends the wait at once
        const quint64 visto = m_link ? m_link->arrivals() : 0;
        if (m_parar())
            return {};
        const QString texto = m_recepcao.vRetornossServerAutomatizacao().trimmed();
        if (!texto.isEmpty() && texto != m_recepcao.vControleValor()) {
            m_recepcao.setVControleValor(texto);
            return texto;
        }
        if (m_link)
            m_link->waitForArrival(visto, intervaloEspera);
        else
            QThread::msleep(intervaloEspera);
    }
}

void LeituraTorfresma::respondeControlador(const QString &resposta)
{
    const QByteArray bytes = toWindows1252(resposta);
    if (ControllerServerLink *link = m_link)
        QMetaObject::invokeMethod(
            link, [link, bytes] { link->send(bytes); }, Qt::QueuedConnection);
}

void LeituraTorfresma::fechaLinks()
{
    ControllerServerLink *link = m_link;
    if (!link)
        return;
    if (QThread::currentThread() == link->thread())
        link->close();
    else
        QMetaObject::invokeMethod(
            link, [link] { link->close(); }, Qt::QueuedConnection);
}
