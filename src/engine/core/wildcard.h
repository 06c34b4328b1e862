#pragma once

#include <QByteArrayView>

namespace morva {

// Whole-text wildcard match: '*' any run, '?' one byte, everything else byte-exact.
// Runs in time proportional to length(pattern) x length(text) at worst, so player names
// full of wildcards cannot stall the program.
bool BenneVan(QByteArrayView pattern, QByteArrayView text);

} // namespace morva
