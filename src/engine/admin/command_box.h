#pragma once

#include "config/config_global.h"

#include <QByteArray>
#include <QList>

namespace morva {

class Prompter;

// Editing the in-memory entries; list item i is entry i throughout.
namespace command_box {

// Appends an entry; -1 (nothing added) when the box already holds 101 entries, else its index.
int add(QList<TCommandBox>& entries, const QByteArray& name, const QList<QByteArray>& commands);
// Replaces name and command lines of entry i (all editor lines, empty ones included).
bool edit(QList<TCommandBox>& entries, int i, const QByteArray& name, const QList<QByteArray>& commands);
// Asks 'Remove command: "<name>"?' and removes entry i on Yes; the later entries move up.
bool remove(QList<TCommandBox>& entries, int i, Prompter& prompter);

} // namespace command_box

} // namespace morva
