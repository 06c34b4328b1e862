#pragma once

#include "admin/player_actions.h"

#include <QObject>
#include <QPointer>
#include <QSet>

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace morva {

class CommandBoxPerformer;
class MainWindow;
struct HotKey;

// The window's single-key hot keys (onKeyTyped) and its Ctrl keys (onCtrlKey), as the engine's hot key
// table lists them: this maps a key event to the table and carries out the entry. The window, its lists,
// buttons and consoles get both; the command line and the connection fields, which type text, only the
// Ctrl keys. While Ctrl is held every key is consumed; the password box shows its text in clear.
class HotKeys final : public QObject {
    Q_OBJECT
public:
    HotKeys(MainWindow& window, CommandBoxPerformer& performer);

    // Attaches the handlers to a widget; typing fields get only the Ctrl keys.
    void attach(QWidget* w);
    void attachCtrlOnly(QWidget* w);

    // Asks for one parameter with the parameter dialog and submits prefix + parameter through the
    // command line; on anything but Ok the command line is emptied and nothing is submitted. With a
    // player, nothing is submitted either when that player has left while the dialog was open.
    void askParameterAndSubmit(const QByteArray& prefix, const QByteArray& prompt,
                               const PlayerActions::Player* player = nullptr);

    // True when the key was acted upon (and so consumed).
    bool onKeyTyped(const QString& text);
    bool onCtrlKey(QWidget* focused, QKeyEvent* e);

Q_SIGNALS:
    // Ctrl+F: the history's search.
    void searchRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool perform(const HotKey& key, QWidget* focused);
    bool connected() const;
    void scrollConsole(int action);
    bool copyText(QWidget* focused);

    MainWindow& m_window;
    CommandBoxPerformer& m_performer;
    QSet<QObject*> m_ctrlOnly;
    // Compared only, never cast: focus leaves it while the window is being taken down.
    QPointer<QObject> m_pass;
};

} // namespace morva
