/*
 * Edits the in-memory command box list by index: add refuses once the list is full, edit and
 * remove refuse an index out of range, and remove acts only after the prompter's yes.
 */
#include "admin/command_box.h"

#include "core/prompter.h"

namespace morva::command_box {

int add(QList<TCommandBox>& entries, const QByteArray& name, const QList<QByteArray>& commands)
{
    if (entries.size() >= TCommandBox::MaxEntries)
        return -1;
    entries.append(TCommandBox{name, commands});
    return int(entries.size()) - 1;
}

bool edit(QList<TCommandBox>& entries, int i, const QByteArray& name, const QList<QByteArray>& commands)
{
    if (i < 0 || i >= entries.size())
        return false;
    entries[i] = TCommandBox{name, commands};
    return true;
}

bool remove(QList<TCommandBox>& entries, int i, Prompter& prompter)
{
    if (i < 0 || i >= entries.size())
        return false;
    // A No answer returns false just as a bad index does, and the list stays as it was.
    if (!prompter.yesNo("Remove command: \"" + entries.at(i).Name + "\"?"))
        return false;
    entries.removeAt(i);
    return true;
}

} // namespace morva::command_box
