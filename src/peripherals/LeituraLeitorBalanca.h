#pragma once

#include "BoxReadStep.h"
#include "PacketSplitter.h"
#include "ReaderCodeQueue.h"
#include "TBalanca.h"
#include "TParametrizacaoPeriferico.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QSerialPort;
class QTcpSocket;
class QTimer;
class QWidget;

// A line without a controller: a barcode reader on a serial port gives the box's code, and
// a scale on a serial port or a TCP connection gives its weight during the line's weighing
// window. The links are opened on the GUI thread while the reading thread is created, then
// served by a link thread of the step's own, so the reading thread never waits for the GUI
// thread. Each run has its own links and handlers.
class LeituraLeitorBalanca : public BoxReadStep
{
public:
    // What the screen keeps of the links (its reception slots).
    struct Recepcao
    {
        std::function<void(const QString &)> pacoteLeitor;       // DataPacketLeitorPacket
        std::function<void(const QString &)> pacoteBalanca;      // DataPacketBalancaPacket
        std::function<void(const QByteArray &)> recebidoBalanca; // ssClientBalancaRead
        std::function<QString()> vRetornoComPortBalanca;
        std::function<void()> limpaBalanca; // vRetornoComPortBalanca emptied
        // The reader's codes waiting for their boxes; they outlive the step.
        std::shared_ptr<ReaderCodeQueue> codigosLeitor;
    };

    // The plant's checks of a code, and the error texts of this step.
    struct Regras
    {
        // The pre-label of an accepted code (its id, characters 10 to 19) and its line: the
        // error text, empty when the box may be weighed, the pre-label's line when there is
        // one, and when the line was read its weighing time-out and error-label flag.
        std::function<QString(const QString &idPreEtiqueta, int &linha, int &limiteMs,
                              std::optional<int> &imprimeEtiquetaErro)>
            validaPreEtiqueta;
        std::function<QString(const QString &lido)> erroTamanho; // a code of another length
        QString erroSemPeso;                                     // no weight in the window
    };

    // The station and company whose peripherals are opened.
    struct Estacao
    {
        qint32 codigoEmpresa = 0;
        QString nome;
        // the scale ports probed when the item asks for detection; the platform's when empty
        QStringList portasCandidatas;
        // between two attempts to reopen a serial port that went away
        int intervaloReaberturaMs = 1000;
    };

    using Log = std::function<void(const QString &)>;
    using Relogio = std::function<qint64()>; // milliseconds, monotonic

    // The set-up, on the GUI thread. Null when the station has no scale or no serial port:
    // the operator has been told and the start is aborted.
    static std::shared_ptr<LeituraLeitorBalanca> cria(Recepcao recepcao, Regras regras,
                                                      std::function<bool()> pararSolicitado,
                                                      const Estacao &estacao, Log log,
                                                      QWidget *janela);
    ~LeituraLeitorBalanca() override;

    // The next reader code with the weight appended ("g" after the grams), or the code
    // with vERRO set; the empty text once the thread is asked to stop.
    QString LeituraCaixa(QString &vERRO, int &vLinhaProducao) override;
    std::optional<int> imprimeEtiquetaErro() const override { return m_imprimeEtiquetaErro; }
    bool pesoDaEstacao() const override { return true; }
    // Closes the ports and the scale's connection and ends the link thread.
    void fechaLinks() override;
    // The reader's port and the scale's port or address while the set-up could not open
    // them; opened again, with the set-up's settings, until they are there.
    QString equipamentoAusente() const override { return m_ausente; }
    QString religaEquipamento() override;

    const TParametrizacaoPeriferico &parametroPeriferico() const { return m_parametros; }
    const TBalanca &objBalanca() const { return m_balanca; }
    qsizetype tamanhoListaBalanca() const { return m_listaBalanca.size(); }
    QString portaBalanca() const;  // the scale port's name as opened (serial)
    bool leitorAberto() const;     // the reader's port is open
    bool balancaConectada() const; // the scale's port is open or its socket connected

    // The clock of the weighing window (a test's own instead of the elapsed time).
    void setRelogio(Relogio relogio);

private:
    LeituraLeitorBalanca(Recepcao recepcao, Regras regras, std::function<bool()> parar, Log log);

    // --- set-up (GUI thread)
    bool VerificarPerifericos(const Estacao &estacao, QWidget *janela);
    void CriaListaBalanca(const Estacao &estacao);
    void SetarConfiguracaoLeitor(QWidget *janela);
    void SetarConfiguracaoBalancaGenerica();
    void SetarConfiguracaoBalanca(int indice, const QVariant &idItem, const QStringList &candidatas,
                                  QWidget *janela);
    void iniciaLinks(int intervaloReaberturaMs);
    QString ausentes() const; // where the links live
    void reabreAusentes();    // where the links live

    // --- link thread
    void leituraLeitor();
    void leituraBalanca();
    void leituraBalancaTcp();
    // A serial port that fails, or whose device goes away, is closed, told of once, and
    // opened again as soon as its device is back.
    struct PortaVigiada
    {
        QSerialPort *porta;
        PacketSplitter *pacotes;
        QString nome; // as the log names it
        bool perdida = false;
        quint64 dispositivo = 0; // the device it has open (0: unknown)
        int erros = 0;           // failures since the last check
    };
    void vigiaPorta(QSerialPort *porta, PacketSplitter *pacotes, const QString &nome);
    void perdePorta(PortaVigiada &vigiada, const QString &motivo);
    void verificaPortas();
    void avisa(const QString &texto); // the monitor log and the process's output

    // --- reading thread
    // false when the thread was asked to stop during the window
    bool janelaPesagem(QString &codigo, QString &vERRO, int limiteMs);
    QString LeituraGenerica(const QString &vString);
    void limpaBuffers();
    bool espera(std::unique_lock<std::mutex> &lock, int ms); // false once told to stop

    Recepcao m_recepcao;
    Regras m_regras;
    std::function<bool()> m_parar;
    Log m_log;
    Relogio m_relogio;

    TParametrizacaoPeriferico m_parametros; // parametroPeriferico: the default scale's
    TBalanca m_balanca;                     // objBalanca
    bool pesagemAtiva = false;
    QString m_ausente; // what ausentes() said last (the set-up, then the reading thread)
    double Peso_Gravar = 0;
    std::optional<int> m_imprimeEtiquetaErro; // of the last box's line

    // Link objects: made on the GUI thread, then served by the link thread, which deletes
    // them when the links close.
    QObject *m_contexto = nullptr;
    QSerialPort *ComPortLeitor = nullptr;
    PacketSplitter DataPacketLeitor;
    QList<QObject *> m_listaBalanca; // FListaDeBalanca: a port or socket per distinct link
    QSerialPort *ComPortBalanca = nullptr;
    PacketSplitter DataPacketBalanca;
    QTcpSocket *ssClientBalanca = nullptr;
    std::vector<PortaVigiada> m_vigiadas; // link thread
    QTimer *m_verificacaoPortas = nullptr;
    QThread m_linkThread;

    mutable std::mutex m_lock;
    std::condition_variable m_aviso; // a reader packet, or the links closed
    QByteArray m_recebidoTcp;        // the scale's TCP text since the last pass
    QString m_emMaos;                // the code of the box being read and weighed
    bool m_fechado = false;
    mutable std::mutex m_fechamento; // held while the links are closed or reached
};
