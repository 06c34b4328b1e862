/*
 * Returns the source and build directories the build passes in as macros.
 */
#pragma once

#include <QString>

namespace morva::test {

inline QString sourceDir()
{
    return QStringLiteral(MORVA_SOURCE_DIR);
}
inline QString binaryDir()
{
    return QStringLiteral(MORVA_BINARY_DIR);
}

} // namespace morva::test
