#pragma once

#include "BoxReadStep.h"
#include "ControllerClientLink.h"
#include "FilaControlador.h"
#include "RecepcaoControlador.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// "Aplipack" conveyor: the station connects to the controller, which sends a message per
// box in its own layout; the read step converts it into the box reading. The controller
// takes no answers. Every complete message is queued in arrival order and taken once.
class LeituraAplipack : public BoxReadStep
{
public:
    // `recebido` is ssClientAutomatizacaoRead.
    using Recepcao = RecepcaoControlador;

    // The pre-label a message names by its alphanumeric id (id_alfa).
    struct PreEtiqueta
    {
        qlonglong id = 0;
        int linha = 0;
    };
    // The look-ups of the conversion, on the reading thread: the pre-label of an id_alfa
    // (none when there is none), and whether the station may run a line (Q_LinhaProducao).
    struct Consultas
    {
        std::function<std::optional<PreEtiqueta>(const QString &idAlfanumerico)> preEtiqueta;
        std::function<bool(int idLinha)> linhaProducao;
    };

    // The controller's address: host_automatizacao and port_automatizacao of the line.
    struct Linha
    {
        QString host;
        quint16 porta = 0;
    };

    using Log = std::function<void(const QString &)>; // the screen's monitor log; any thread

    // The link set-up, on the GUI thread: connects to the controller on a network thread of
    // the step's own and checks the connection (VerificaConexaoSocket). A line without host
    // or port, or a host without address, is reported and the step waits without a link;
    // otherwise the link keeps connecting by itself, whatever the check said.
    LeituraAplipack(Recepcao recepcao, Consultas consultas, std::function<bool()> pararSolicitado,
                    const Linha &linha, Log log, QWidget *janelaAvisos,
                    ControllerClientLink::Intervalos intervalos = {});
    ~LeituraAplipack() override; // closes the link

    // The next queued message not equal to the last one taken (such a repeat is logged and
    // skipped; a "NO LEIDO" never is: each is a box), converted; the empty text once the thread is
    // asked to stop or the link closed. A message the station cannot use comes back as it is, with
    // vERRO set. A message whose pre-label cannot be looked up, its database away, waits for
    // the database; on a stop meanwhile it is first in line for the next run.
    QString LeituraCaixa(QString &vERRO, int &vLinhaProducao) override;
    QString Aguardando() override;
    QString Sincronizar() override;
    void paraEsteira() override; // the screen's stop disconnects the controller first
    // The controller's address ("host:port") until the link has connected to it.
    QString equipamentoAusente() const override;
    // Drops the connection and ends the network thread; ends a wait in LeituraCaixa.
    // Messages not taken yet wait for the next run in the screen's queue (else they are
    // logged as dropped).
    void fechaLinks() override;

    const ControllerClientLink &link() const { return *m_link; }

    // The box reading of a controller message: "NO LEIDO" gives ERROR_0023; the weight of
    // positions 21-25 (kg, "." or "," as decimal point) becomes grams, or ERROR_0002; the
    // id of positions 3-9 names the pre-label (ERROR_0001 blank or zeros, ERROR_0004 none,
    // ERROR_0014 on a line the station may not run); the product code of positions 11-16
    // must be a number (else ERROR_0006, the error of a product without an order). On an
    // error the result is the message itself. A pre-label found gives vLinhaProducao.
    static QString converteMensagem(const QString &mensagem, const Consultas &consultas,
                                    QString &vERRO, int &vLinhaProducao);

private:
    Consultas m_consultas;
    std::function<bool()> m_parar;
    Log m_log;
    FilaControlador m_fila;
    QString m_endereco;     // the controller's, as the log names it
    bool m_conecta = false; // the link was opened: it keeps connecting by itself

    std::unique_ptr<ControllerClientLink> m_link; // last: its thread ends before the rest goes
};
