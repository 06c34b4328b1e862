#pragma once

#include "automation/script_catalog.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QTableWidget;

namespace morva {

class Engine;

// "Try": runs the editor's script once for a chosen event with values the user may edit, through
// the real interpreter with a recording host, and lists what it would have done. Nothing is sent.
class ScriptTryDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ScriptTryDialog(Engine& engine, QWidget* parent = nullptr);

    // A new script to try, for the given event (the dialog's choice stays when it is unknown).
    void prepare(const QByteArray& script, const QByteArray& event);
    void run();

    QComboBox* eventBox() const { return m_event; }
    QTableWidget* values() const { return m_values; }
    QPlainTextEdit* result() const { return m_result; }

    // The event's variables and the built-ins: examples, then what the selected tab knows from
    // its last refresh (server, first player, teams, maps).
    static QList<ScriptVariable> prefilled(Engine& engine, const ScriptEventInfo& event);

private:
    void fill();

    Engine& m_engine;
    QByteArray m_script;
    QComboBox* m_event = nullptr;
    QTableWidget* m_values = nullptr;
    QPlainTextEdit* m_result = nullptr;
};

} // namespace morva
