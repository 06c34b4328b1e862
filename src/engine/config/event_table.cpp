/*
 * Checks the event table at compile time and looks events up in it. Each lookup is a linear walk
 * over EventTable in table order and returns pointers into that static array, which never dangle.
 */
#include "config/event_table.h"

namespace morva {

namespace {

// constexpr so the static_assert below rejects a duplicate (section, number) pair when the program
// is built.
constexpr bool numbersUnique()
{
    for (int i = 0; i < EventCount; ++i)
        for (int j = i + 1; j < EventCount; ++j)
            if (EventTable[i].section == EventTable[j].section && EventTable[i].number == EventTable[j].number)
                return false;
    return true;
}
static_assert(numbersUnique(), "two events of one section share a number");
// firstEventNumber returns -1 for an empty section, so this needs server events numbered above 0
// and at least one global event.
static_assert(FirstServerEvent > 0 && GlobalEventSlots > 0, "both sections have events");

} // namespace

const EventInfo* findEvent(EventSection section, int number)
{
    for (const EventInfo& e : EventTable)
        if (e.section == section && e.number == number)
            return &e;
    return nullptr;
}

const EventInfo* findEvent(QByteArrayView name)
{
    // The comparison ignores letter case, so "onload" finds OnLoad.
    for (const EventInfo& e : EventTable)
        if (QByteArrayView(e.name.data(), qsizetype(e.name.size())).compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

QList<const EventInfo*> eventsOf(EventSection section)
{
    QList<const EventInfo*> out;
    for (const EventInfo& e : EventTable)
        if (e.section == section)
            out.append(&e);
    return out;
}

} // namespace morva
