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
    // while the thread waits for the next box, and while it processes one. Equipment with
    // a handshake tells the line here that the station is ready, or has taken the box.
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
    // The thread then runs no cycle and ends with the station stopped, not restarted.
    virtual QString falhaInicio() const { return {}; }
};
