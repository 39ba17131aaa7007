#pragma once

#include <QString>
#include <optional>

// The read step of the reading thread: one object per kind of line equipment, chosen once
// when the thread is created (the station's factory, LeiturasCaixa). It owns the line's
// links from their set-up to their close, and says what the screen shows and what the
// line is told while the thread waits and works. The thread itself never asks which kind
// of line it drives.
class BoxReadStep
{
public:
    virtual ~BoxReadStep() = default;

    // Runs on the reading thread. The box reading, or the empty text when the thread
    // was asked to stop while waiting. May set vERRO instead of (or besides) a reading.
    // A step that looks the box's pre-label up sets vLinhaProducao to the pre-label's
    // line, so that a box it rejects is recorded on that line.
    virtual QString LeituraCaixa(QString &vERRO, int &vLinhaProducao) = 0;
    // The error-label flag of the line the last LeituraCaixa read for its box (the
    // pre-label's line), when it read one: a box the step rejects follows its own line.
    virtual std::optional<int> imprimeEtiquetaErro() const { return std::nullopt; }
    // The reading's grams were written by the station from its own scale, so they may
    // carry decimals of a gram in the plant's format; a controller's grams are digits only.
    virtual bool pesoDaEstacao() const { return false; }

    // The answer of the cycle to the controller for the box LeituraCaixa returned last,
    // from any thread; sent in the order of the calls, without waiting for the GUI thread.
    // Equipment that takes no answers ignores it.
    virtual void respondeControlador(const QString &resposta) { (void)resposta; }

    // Status steps, on the GUI thread (queued by the thread): the text the screen shows
    // while the thread waits for the next box, and while it processes one. They never wait
    // on the line's equipment: a handshake with it is the read step's, on the reading thread.
    virtual QString Aguardando() { return QStringLiteral("ERP Disponível - Aguardando..."); }
    virtual QString Sincronizar() { return QStringLiteral("Lendo Peso..."); }

    // Whether the cycle keeps each reading as the previous one (FStringAnterior), for
    // equipment that may present the same box twice.
    virtual bool guardaLeituraAnterior() const { return false; }

    // The screen's stop, on the GUI thread, before the links are closed: what the line
    // must be told or released from when the operator stops the station.
    virtual void paraEsteira() {}

    // The screen's stop, on the GUI thread: a wait in LeituraCaixa ends and no further
    // reading is taken. Equipment that answers its boxes keeps its links open until the
    // thread's end steps close them, so that the box in hand (the thread finishes a box
    // it has taken) still gets its answer; the others close them now.
    virtual void encerraLeituras() { fechaLinks(); }

    // Closes the step's links. From the GUI thread (stop) or the reading thread (its end
    // steps); on return the links are closed and their ports free, and a wait in
    // LeituraCaixa ends.
    virtual void fechaLinks() {}

    // Why the links could not be set up, when the start must fail (empty: it did not).
    // The thread then runs no cycle and ends with the station stopped, not restarted;
    // with nobody at the station, a failure that is only equipment not there yet
    // (equipamentoAusente) is waited for instead.
    virtual QString falhaInicio() const { return {}; }

    // Reading thread. The line equipment the set-up could not reach, named by its port,
    // device or endpoint for the log and the status line; empty when every link is up.
    // The thread takes no box until it is empty.
    virtual QString equipamentoAusente() const { return {}; }
    // Reading thread, every few seconds while equipment is missing: sets up again what
    // could not be (never after fechaLinks) and returns what is still missing.
    virtual QString religaEquipamento() { return equipamentoAusente(); }
};
