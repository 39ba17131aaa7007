#pragma once

#include "BoxReadStep.h"
#include "ControllerServerLink.h"

#include <QPointer>
#include <functional>

class QObject;
class QWidget;

// "Torfresma" conveyor: the controller connects to the station and sends each box's
// reading string as it stands; the station answers "200: Transação OK" or "400: " and
// the error text, in the Windows code page, with no framing.
class LeituraTorfresma : public BoxReadStep
{
public:
    // Where the screen keeps what arrives (whole texts, under the screen's lock).
    struct Recepcao
    {
        std::function<void(const QByteArray &)> recebido; // ssServerAutomatizacaoClientRead
        std::function<QString()> vRetornossServerAutomatizacao;
        std::function<QString()> vControleValor;
        std::function<void(const QString &)> setVControleValor;
    };

    // The link set-up, on the GUI thread: a listening socket on `porta`, owned by
    // `dono` (the screen). When the port cannot be opened (or is 0: none set) the
    // operator is told and the step goes on without a link (it then waits until it is
    // asked to stop).
    LeituraTorfresma(Recepcao recepcao, std::function<bool()> pararSolicitado, quint16 porta,
                     QObject *dono, QWidget *janelaAvisos);
    ~LeituraTorfresma() override;

    QString LeituraCaixa(QString &vERRO) override;
    void respondeControlador(const QString &resposta) override;
    void fechaLinks() override;

    ControllerServerLink *link() const { return m_link; }

private:
    Recepcao m_recepcao;
    std::function<bool()> m_parar;
    QPointer<ControllerServerLink> m_link;
};
