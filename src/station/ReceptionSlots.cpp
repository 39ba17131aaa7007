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
