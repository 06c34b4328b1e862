#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

namespace morva {

class BanList;

// "Ban everywhere...": a MORVA ban of a player on every server (or some groups), with a duration and
// a reason. The target is one the player offers: the name, the IP (not for a bot) or the HWID (when
// the server gives one). It goes to the engine's ban list as typed; a refusal stays in the dialog
// with the engine's words, and nothing is made.
class BanEverywhereDialog final : public QDialog {
    Q_OBJECT
public:
    struct Player {
        QString name;
        QString ip;   // empty for a bot
        QString hwid; // empty when the server gives none
    };

    BanEverywhereDialog(BanList& bans, const Player& player, QWidget* parent = nullptr);

    QComboBox* target() const { return m_target; }
    QLineEdit* duration() const { return m_duration; }
    QLineEdit* reason() const { return m_reason; }
    QLineEdit* groups() const { return m_groups; }
    QLabel* refusal() const { return m_refusal; }
    // What the ban list said of the ban made (empty until one is).
    const QString& made() const { return m_made; }

    void accept() override;

private:
    BanList& m_bans;
    QComboBox* m_target = nullptr;
    QLineEdit* m_duration = nullptr;
    QLineEdit* m_reason = nullptr;
    QLineEdit* m_groups = nullptr;
    QLabel* m_refusal = nullptr;
    QString m_made;
};

} // namespace morva
