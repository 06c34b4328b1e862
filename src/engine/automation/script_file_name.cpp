#include "automation/script_file_name.h"

#include <QByteArray>
#include <QList>

namespace morva {

bool scriptFileNameAllowed(QByteArrayView name, ScriptFileUse use, bool holdsValue)
{
    if (name.isEmpty() || name.contains(':') || name.startsWith('\\') || name.startsWith('/'))
        return false;
    QByteArray unified = name.toByteArray();
    unified.replace('\\', '/');
    QList<QByteArray> steps;
    for (const QByteArray& step : unified.split('/')) {
        if (step == "..")
            return false;
        if (!step.isEmpty() && step != ".")
            steps.append(step);
    }
    if (steps.isEmpty() || !holdsValue)
        return !steps.isEmpty();
    // Letter case is ignored, so "Script\" is the script folder too on a system that ignores it.
    const bool inScriptFolder = steps.size() > 1 && steps.first().compare("script", Qt::CaseInsensitive) == 0;
    return use == ScriptFileUse::Timer ? inScriptFolder : !inScriptFolder;
}

} // namespace morva
