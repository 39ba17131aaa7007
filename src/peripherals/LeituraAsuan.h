#pragma once

#include "BoxReadStep.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class OpcLibrary;
class QWidget;

// "Asuan" conveyor: the line's PLC, reached through the OPC client library. The station
// raises ready on the write tag, waits for data-ready on the identifier tag, reads the 32
// data items (one character code each), and acknowledges by clearing both tags.
// After the set-up every OPC call is the reading thread's: a call may wait seconds on a PLC
// that does not answer, and the screen's steps (status texts, stop) must never wait with it,
// so they only ask and wake. The library's handles are the reading thread's alone.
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

    // Raises ready, polls data-ready at once and then after pauses that grow to the poll's
    // pause (pausaLeituraMs), reads the 32 words in one request and acknowledges them, each write
    // retried until the PLC takes it. Returns the 32 characters; empty when the thread is asked to
    // stop, when the words are the last box's again (acknowledged all the same, so the PLC goes
    // on), or on a failure (vERRO set). A PLC that keeps failing gives one error, not one per poll.
    QString LeituraCaixa(QString &vERRO, int &vLinhaProducao) override;
    // The texts only: ready and the acknowledgement are written by LeituraCaixa.
    QString Aguardando() override;
    QString Sincronizar() override;
    bool guardaLeituraAnterior() const override { return true; }
    // A wait in LeituraCaixa ends at once; the links stay until the thread's end steps.
    void encerraLeituras() override;
    // The thread's end steps: "0" on the write tag (the station is no longer ready), items
    // and group removed, disconnected.
    void fechaLinks() override;
    QString falhaInicio() const override { return m_falhaInicio; }
    // The PLC's endpoint while it has not answered since the start (ERROR_9995 there).
    QString equipamentoAusente() const override { return m_ausente; }
    QString religaEquipamento() override;

    static constexpr int QtdeTagLeitura = 31; // the highest data-item index
    // The name of data item `i`: the PLC's word array (separate words, or elements of one
    // array node: the library resolves "[i]").
    static QString itemLeitura(const QString &tagRead, int i)
    {
        return tagRead + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
    }

private:
    bool configura(const Inicio &inicio);
    void registraFalhaInicio(const QString &erro, LinhaDoErro linha, const QString &detalhe);
    static QString semResposta(const QString &servidor);
    enum class Falha { Nenhuma, Servidor, Item, Estrutura };
    // Connects, adds the group and the 34 items; on a failure `nome` is what failed (the
    // server or the item's name). desconecta undoes what was made.
    Falha conecta(QString &nome);
    void desconecta();
    void religa(); // a new session, at most once every intervaloReligacaoMs
    static constexpr int intervaloReligacaoMs = 1000;
    bool escreve(int32_t item, const char *valor, const QString &nome);
    bool le(int32_t item, QString &valor);
    QString leDados(QString &vERRO);
    bool sinalizaPronto(); // "1" on the write tag
    bool confirma();       // "0" on the write tag and on the identifier tag
    void aposFalhaEscrita();
    bool encerrando() const;
    void pausa(int ms = -1); // -1: the poll's pause

    std::function<bool()> m_pararSolicitado;
    std::function<QString()> m_FStringAnterior;
    Log m_log;
    int m_pausaLeituraMs;
    Tags m_tags;
    QString m_falhaInicio;
    bool m_falhando = false;         // the last poll failed
    bool m_semResposta = false;      // a read of this poll failed
    bool m_escritaRecusada = false;  // the last write failed (logged once)
    bool m_prontoSinalizado = false; // "1" is on the write tag since the last box
    int m_pausaEspera = 1;           // the next pause while data-ready is 0 (ms)
    QElapsedTimer m_ultimaReligacao;

    std::atomic<bool> m_encerrado{false}; // the screen's stop: a wait ends
    std::mutex m_espera;                  // only for the pauses' wake-up
    std::condition_variable m_acorda;
    QString m_ausente; // the PLC that did not answer the start (reading thread after it)
    std::function<void(const QString &, LinhaDoErro)> m_registraFalha;

    std::unique_ptr<OpcLibrary> m_opc;
    int32_t myconnectionhandle = -1;
    int32_t mygrouphandle = -1;
    int mynumselecteditems = 0;
    int32_t myitemwrite = -1; // slot 98
    int32_t myitemident = -1; // slot 99
    std::array<int32_t, QtdeTagLeitura + 1> myitemdata{};
};
