#pragma once

#include "BoxReadStep.h"

#include <QElapsedTimer>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class OpcLibrary;
class QWidget;

// "Asuan" conveyor: the line's PLC, reached through the OPC client library. The station
// raises ready on the write tag, waits for data-ready on the identifier tag, reads the 32
// data items (one character code each), and acknowledges by clearing both tags. Every OPC
// call of the step, from the reading thread, the queued status steps and the screen's
// stop, is made under the step's lock.
class LeituraAsuan : public BoxReadStep
{
public:
    // The station's tag names (PLC_TAG_* of its parameter row).
    struct Tags
    {
        QString TagServer, TagIdent, TagRead, TagWrite;
    };

    // Which line a start-up error row names: none (no row is written), the line selected
    // on the screen, or the box's line (vLinhaProducao, not known yet at start-up).
    enum class LinhaDoErro { SemLinha, LinhaSelecionada, LinhaDaCaixa };

    struct Inicio
    {
        QString pastaBiblioteca;      // the folder the library is loaded from
        std::function<Tags()> leTags; // throws when the station's names cannot be read
        // vERRO and the error row of a failed start-up (the row writer of the cycle)
        std::function<void(const QString &vERRO, LinhaDoErro linha)> registraFalha;
        QWidget *janelaAvisos = nullptr; // parent of the refused-connection warning
    };

    using Log = std::function<void(const QString &)>; // the screen's monitor log; any thread

    // The set-up, on the GUI thread while the reading thread is created: loads the library,
    // reads the tag names, connects, adds the group and the 34 items. A failure is
    // reported through `registraFalha` and leaves falhaInicio() set; the links made so far
    // are kept for fechaLinks.
    LeituraAsuan(const Inicio &inicio, std::function<bool()> pararSolicitado,
                 std::function<QString()> FStringAnterior, Log log, int pausaLeituraMs = 50);
    ~LeituraAsuan() override;

    // Waits for data-ready and returns the 32 characters; empty when the thread is asked
    // to stop, when the data are those of the previous box, or on a failure (vERRO set).
    // A PLC that keeps failing gives one error, not one per poll.
    QString LeituraCaixa(QString &vERRO, int &vLinhaProducao) override;
    QString Aguardando() override;  // ready: "1" on the write tag
    QString Sincronizar() override; // taken: "0" on the write tag and on the identifier tag
    bool guardaLeituraAnterior() const override { return true; }
    void paraEsteira() override; // "0" on the write tag
    void fechaLinks() override;  // items and group removed, disconnected
    QString falhaInicio() const override { return m_falhaInicio; }
    // The PLC's endpoint while it has not answered since the start (ERROR_9995 there).
    QString equipamentoAusente() const override { return m_ausente; }
    QString religaEquipamento() override;

    static constexpr int QtdeTagLeitura = 31; // the highest data-item index

private:
    bool configura(const Inicio &inicio);
    void registraFalhaInicio(const QString &erro, LinhaDoErro linha, const QString &detalhe);
    static QString semResposta(const QString &servidor);
    enum class Falha { Nenhuma, Servidor, Item, Estrutura };
    // Under m_lock: connects, adds the group and the 34 items; on a failure `nome` is what
    // failed (the server or the item's name). desconecta undoes what was made.
    Falha conecta(QString &nome);
    void desconecta();
    void religa(); // reading thread: a new session, at most once every intervaloReligacaoMs
    static constexpr int intervaloReligacaoMs = 1000;
    bool escreve(int32_t item, const char *valor); // under m_lock
    bool le(int32_t item, QString &valor);         // under m_lock
    QString leDados(QString &vERRO);

    std::function<bool()> m_pararSolicitado;
    std::function<QString()> m_FStringAnterior;
    Log m_log;
    int m_pausaLeituraMs;
    Tags m_tags;
    QString m_falhaInicio;
    QString m_ausente; // the PLC that did not answer the start (reading thread after it)
    std::function<void(const QString &, LinhaDoErro)> m_registraFalha;
    std::atomic<bool> m_parado{false};  // paraEsteira ran: ready is not raised again
    bool m_falhando = false;            // the last poll failed (reading thread only)
    bool m_semResposta = false;         // a read of this poll failed (reading thread only)
    QElapsedTimer m_ultimaReligacao;    // reading thread only
    std::atomic<bool> m_fechado{false}; // fechaLinks ran: a wait ends as on a stop
    // a box was handed to the cycle and Sincronizar has not acknowledged it to the PLC yet
    std::atomic<bool> m_confirmacaoPendente{false};

    std::mutex m_lock; // the library's handles and every call made with them
    std::unique_ptr<OpcLibrary> m_opc;
    int32_t myconnectionhandle = -1;
    int32_t mygrouphandle = -1;
    int mynumselecteditems = 0;
    int32_t myitemwrite = -1; // slot 98
    int32_t myitemident = -1; // slot 99
    std::array<int32_t, QtdeTagLeitura + 1> myitemdata{};
};
