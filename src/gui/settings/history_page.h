#pragma once

#include "gui/settings/settings_page.h"

#include <QFutureWatcher>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace morva {

class Engine;

// The "History" page: how long the history keeps lines, how large its file may grow, whether the tab the
// dialog was opened for is recorded, and the database several services may share (its URI, password and
// this service's instance name, with a connection test that runs off the GUI thread).
class HistoryPage final : public SettingsPage {
    Q_OBJECT
public:
    explicit HistoryPage(Engine& engine, QWidget* parent = nullptr);

    void load(const SettingsValues& values) override;
    void save(SettingsValues& values) const override;

    QCheckBox* recordTab() const { return m_record; }
    QLineEdit* days() const { return m_days; }
    QLineEdit* maxMB() const { return m_maxMB; }
    QLineEdit* database() const { return m_database; }
    QLineEdit* databasePass() const { return m_pass; }
    QLineEdit* instanceName() const { return m_instance; }
    QPushButton* testButton() const { return m_test; }
    // What is wrong with the URI as typed (hidden when nothing), and the connection test's answer.
    QLabel* databaseProblem() const { return m_problem; }
    QLabel* testAnswer() const { return m_answer; }

private:
    void showProblem();
    void startTest();
    void showAnswer();
    // An edit makes a running test's answer stale.
    void forgetAnswer();

    Engine& m_engine;
    GlobalSettings m_loaded;
    QCheckBox* m_record = nullptr;
    QLineEdit* m_days = nullptr;
    QLineEdit* m_maxMB = nullptr;
    QLineEdit* m_database = nullptr;
    QLabel* m_problem = nullptr;
    QLineEdit* m_pass = nullptr;
    QPushButton* m_removePass = nullptr;
    bool m_passRemoved = false;
    QLineEdit* m_instance = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_answer = nullptr;
    QFutureWatcher<QString> m_probe;
    int m_round = 0;      // counts edits and loads
    int m_testRound = -1; // the round the running test was started in
};

} // namespace morva
