/*
 * Guards a set of text slots and one parked box with a single mutex. Values are swapped or
 * exchanged under the lock, so a reader gets a whole text and taking a value empties its place in
 * the same step.
 */
#include "ReceptionSlots.h"

#include <utility>

void ReceptionSlots::set(Slot slot, const QString &value)
{
    QString copy = value;
    std::scoped_lock lock(m_lock);
    m_values[slot].swap(copy);
    // the old text is released after the lock, in copy's destructor
}

QString ReceptionSlots::value(Slot slot) const
{
    std::scoped_lock lock(m_lock);
    return m_values[slot];
}

QString ReceptionSlots::take(Slot slot)
{
    std::scoped_lock lock(m_lock);
    return std::exchange(m_values[slot], QString());
}

void ReceptionSlots::clear(Slot slot)
{
    set(slot, QString());
}

// There is room for one box: a second call replaces the first.
void ReceptionSlots::guardaCaixa(CaixaEmMaos caixa)
{
    std::scoped_lock lock(m_lock);
    m_caixaEmMaos = std::move(caixa);
}

std::optional<ReceptionSlots::CaixaEmMaos> ReceptionSlots::retomaCaixa(const QString &esteira)
{
    std::scoped_lock lock(m_lock);
    // A box parked for a different conveyor stays parked until a call names its own.
    if (!m_caixaEmMaos || m_caixaEmMaos->esteira != esteira)
        return std::nullopt;
    return std::exchange(m_caixaEmMaos, std::nullopt);
}
