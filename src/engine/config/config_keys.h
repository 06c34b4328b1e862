#pragma once

#include <QByteArray>

namespace morva {

// The sections and keys of morva.ini that the configuration loader reads (letter case ignored, as the
// INI reader does). SaveConfig writes no others of its own; a test keeps the two in step. Sections and
// keys outside these are kept on save but have no effect, which `morva --check-config` points out.
bool IsKnownConfigSection(const QByteArray& section);
bool IsKnownConfigKey(const QByteArray& section, const QByteArray& key);

} // namespace morva
