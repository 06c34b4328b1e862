#pragma once

#include <QTabBar>

class QLineEdit;
class QMenu;

namespace morva {

class Engine;

// One tab per server, captioned from the server (grey while not connected, black connected, maroon
// when selected and connected). Remembers the tab under the last mouse press, which the tab menu, the
// Remove button and renaming act on, and renames a tab in place.
class ServerTabBar final : public QTabBar {
    Q_OBJECT
public:
    explicit ServerTabBar(Engine& engine, QWidget* parent = nullptr);

    // The tab under the last press; the selected tab when the press hit none (tab 0 before any press).
    int lastPressedTab() const;
    QMenu* tabMenu() const { return m_menu; }
    QLineEdit* nameEditor() const { return m_editor; }

    void startRename(int k);
    void refreshTab(int i);
    void refreshAll();

    static QColor captionColour(bool connected, bool selected);

Q_SIGNALS:
    void addRequested();
    void closeRequested(int k);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void applyRename();
    void cancelRename();

    Engine& m_engine;
    QMenu* m_menu;
    QLineEdit* m_editor;
    int m_lastPressed = 0;
    int m_renaming = -1;
};

} // namespace morva
