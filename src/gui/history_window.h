#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;

namespace morva {

class History;
class PlayerNotes;

// The history in the window: a search across servers and days (words, server, time range, kind;
// hits newest first, a hit opens the lines around it), a player's records and aliases with their
// recent chat and the admin actions on them, and the latest admin actions. Every query runs on the
// history's worker; the window only shows answers as they come.
class HistoryWindow final : public QDialog {
    Q_OBJECT
public:
    HistoryWindow(History& history, QWidget* parent = nullptr);

    enum Page { SearchPage, PlayerPage, AuditPage };
    void showSearch();
    void showPlayer(const QString& name);
    void showAudit();
    // The notes on a player, shown on the player page with the records (the engine's PlayerNotes).
    void setPlayerNotes(PlayerNotes* notes);

    QLineEdit* searchWords() const { return m_words; }
    QLineEdit* searchServer() const { return m_server; }
    QComboBox* searchKind() const { return m_kind; }
    QTableWidget* hits() const { return m_hits; }
    QLabel* hitCount() const { return m_hitCount; }
    QPlainTextEdit* context() const { return m_context; }
    QLineEdit* playerName() const { return m_player; }
    QTableWidget* playerRecords() const { return m_records; }
    QTableWidget* playerChat() const { return m_chat; }
    QTableWidget* playerActions() const { return m_playerActions; }
    QTableWidget* playerNotes() const { return m_notes; }
    QLineEdit* auditServer() const { return m_auditServer; }
    QComboBox* auditOrigin() const { return m_auditOrigin; }
    QTableWidget* audit() const { return m_audit; }
    QTabWidget* pages() const { return m_pages; }

    void runSearch();
    void runPlayer();
    void runAudit();

    static constexpr int AuditRows = 500;
    static constexpr int ContextLines = 10;

Q_SIGNALS:
    // An answer has been shown (tests wait on it).
    void answered();

private:
    QWidget* buildSearch();
    QWidget* buildPlayer();
    QWidget* buildAudit();
    void openContext(int row);
    void showNotes();

    History& m_history;
    QTabWidget* m_pages = nullptr;
    QLineEdit* m_words = nullptr;
    QLineEdit* m_server = nullptr;
    QCheckBox* m_fromOn = nullptr;
    QDateTimeEdit* m_from = nullptr;
    QCheckBox* m_toOn = nullptr;
    QDateTimeEdit* m_to = nullptr;
    QComboBox* m_kind = nullptr;
    QTableWidget* m_hits = nullptr;
    QLabel* m_hitCount = nullptr;
    QPlainTextEdit* m_context = nullptr;
    QLineEdit* m_player = nullptr;
    QTableWidget* m_records = nullptr;
    QTableWidget* m_chat = nullptr;
    QTableWidget* m_playerActions = nullptr;
    QTableWidget* m_notes = nullptr;
    PlayerNotes* m_notesSource = nullptr;
    QLineEdit* m_auditServer = nullptr;
    QComboBox* m_auditOrigin = nullptr;
    QTableWidget* m_audit = nullptr;
    QList<qint64> m_hitIds;
};

} // namespace morva
