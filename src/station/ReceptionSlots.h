#pragma once

#include "FilaControlador.h"
#include "ReaderCodeQueue.h"

#include <QString>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

// The screen's reception slots: the last data that arrived on each peripheral link. Link
// handlers (GUI thread) replace a slot, the reading thread reads or clears it. Every
// access copies a whole text under the one lock, and nothing else happens under it.
class ReceptionSlots
{
public:
    enum Slot {
        vRetornoComPortLeitor,
        vRetornoComPortBalanca,
        vRetornossClientBalanca,
        vRetornossClientAutomatizacao,
        vRetornossServerAutomatizacao,
        vControleValor,
        SlotCount
    };

    void set(Slot slot, const QString &value);
    QString value(Slot slot) const;
    QString take(Slot slot); // the value, leaving the slot empty
    void clear(Slot slot);

    // The reader's codes no box has taken yet (a queue with a lock of its own); they stay
    // with the screen from one run of the reading thread to the next.
    std::shared_ptr<ReaderCodeQueue> readerCodes() const { return m_readerCodes; }
    // Likewise the messages of a controller that never sends one again ("Aplipack").
    std::shared_ptr<MensagensPendentes> controllerMessages() const { return m_controllerMessages; }

    // A box a run took from a line that waits for no answer ("Aplipack", a PLC that was
    // told it was taken) and could not record before it was stopped, its database away:
    // the next run on that kind of line records it before it takes another.
    struct CaixaEmMaos
    {
        QString esteira; // the line's conveyor supplier
        QString leitura;
        QString erro; // what the read step said of it
        int linhaProducao = 0;
        int imprimeEtiquetaErro = 0;
        bool pesoDaEstacao = false;
    };
    void guardaCaixa(CaixaEmMaos caixa);
    std::optional<CaixaEmMaos> retomaCaixa(const QString &esteira);

private:
    mutable std::mutex m_lock;
    std::optional<CaixaEmMaos> m_caixaEmMaos;
    std::array<QString, SlotCount> m_values;
    const std::shared_ptr<ReaderCodeQueue> m_readerCodes = std::make_shared<ReaderCodeQueue>();
    const std::shared_ptr<MensagensPendentes> m_controllerMessages =
        std::make_shared<MensagensPendentes>();
};
