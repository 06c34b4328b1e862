#pragma once

#include "automation/script_checker.h"

#include <QTreeWidget>

namespace morva {

// The checker's findings under the script editor: line, severity, message. Activating a row asks
// to show its line.
class ScriptFindingsPanel final : public QTreeWidget {
    Q_OBJECT
public:
    explicit ScriptFindingsPanel(QWidget* parent = nullptr);

    void showFindings(const QList<ScriptFinding>& findings);

Q_SIGNALS:
    void lineActivated(int line);
};

} // namespace morva
