/*
 * A tab bar that captions and colours each tab from the engine's server at the same index. A press
 * records the tab under the mouse; a right press opens the menu, whose Close and Rename actions
 * act on that tab. Renaming lays a frameless line edit over the tab. An event filter on that edit
 * applies the name on Enter or focus loss and cancels on Escape. m_renaming marks the rename in
 * progress, so a rename is applied at most once.
 */
#include "gui/server_tab_bar.h"

#include "gui/text_codec.h"
#include "root/engine.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

namespace morva {

ServerTabBar::ServerTabBar(Engine& engine, QWidget* parent)
    : QTabBar(parent)
    , m_engine(engine)
{
    setExpanding(false);
    setDrawBase(false);
    setUsesScrollButtons(true);
    // Captions are never shortened; when the tabs do not fit, the scroll buttons appear instead.
    setElideMode(Qt::ElideNone);

    m_menu = new QMenu(this);
    connect(m_menu->addAction(tr("New Tab")), &QAction::triggered, this, &ServerTabBar::addRequested);
    connect(m_menu->addAction(tr("Close Tab")), &QAction::triggered, this,
            [this] { Q_EMIT closeRequested(lastPressedTab()); });
    connect(m_menu->addAction(tr("Rename Server")), &QAction::triggered, this,
            [this] { startRename(lastPressedTab()); });

    m_editor = new QLineEdit(this);
    m_editor->setFrame(false);
    m_editor->hide();
    // Keys and focus changes in the editor reach eventFilter below.
    m_editor->installEventFilter(this);
    // The selected colour depends on currentIndex, so a change of selection must recolour every
    // tab, not just the new one.
    connect(this, &QTabBar::currentChanged, this, &ServerTabBar::refreshAll);
}

QColor ServerTabBar::captionColour(bool connected, bool selected)
{
    if (!connected)
        return QColor(128, 128, 128);
    return selected ? QColor(128, 0, 0) : QColor(0, 0, 0);
}

void ServerTabBar::refreshTab(int i)
{
    // The tab count and the server table can disagree; an index outside either one is ignored.
    if (i < 0 || i >= count() || !m_engine.servers().valid(i))
        return;
    const Server& s = m_engine.servers().at(i);
    // Only what changed: each change lays out every tab again, and all tabs are refreshed often.
    const QString text = fromServer(s.caption());
    if (tabText(i) != text)
        setTabText(i, text);
    const QColor colour = captionColour(s.connected(), i == currentIndex());
    if (tabTextColor(i) != colour)
        setTabTextColor(i, colour);
}

void ServerTabBar::refreshAll()
{
    for (int i = 0; i < count(); ++i)
        refreshTab(i);
}

int ServerTabBar::lastPressedTab() const
{
    // A press on empty bar space stores -1 from tabAt, so the selected tab is used instead.
    return (m_lastPressed >= 0 && m_lastPressed < count()) ? m_lastPressed : currentIndex();
}

void ServerTabBar::mousePressEvent(QMouseEvent* e)
{
    // The tab is recorded for every button, before the right-button check, so the menu actions see
    // it.
    m_lastPressed = tabAt(e->position().toPoint());
    if (e->button() == Qt::RightButton) {
        m_menu->popup(e->globalPosition().toPoint());
        return; // a right click does not select
    }
    QTabBar::mousePressEvent(e);
}

void ServerTabBar::startRename(int k)
{
    if (k < 0 || k >= count() || !m_engine.servers().valid(k))
        return;
    m_renaming = k;
    const QRect r = tabRect(k);
    // The editor is inset 2 pixels inside the tab's rectangle so it sits within the tab.
    m_editor->setGeometry(r.left() + 2, r.top() + 2, r.width() - 4, r.height() - 2);
    m_editor->setText(fromServer(m_engine.servers().at(k).name()));
    m_editor->selectAll();
    m_editor->show();
    m_editor->raise();
    m_editor->setFocus();
}

void ServerTabBar::applyRename()
{
    const int k = m_renaming;
    if (k < 0)
        return;
    m_renaming = -1; // hiding moves the focus away; that must not apply twice
    m_editor->hide();
    // An empty name is refused there; the tab follows the caption the rename sets.
    if (m_engine.servers().valid(k))
        m_engine.servers().at(k).rename(toServer(m_editor->text()));
}

void ServerTabBar::cancelRename()
{
    // Escape goes through applyRename with the editor emptied, so m_renaming is reset and the
    // editor hidden the same way, and the old name stays.
    m_editor->clear();
    applyRename();
}

bool ServerTabBar::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_editor) {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                applyRename();
                // Returning true consumes the key, so the line edit does not handle it as well.
                return true;
            }
            if (key == Qt::Key_Escape) {
                cancelRename();
                return true;
            }
        } else if (e->type() == QEvent::FocusOut) {
            // The focus loss is not consumed. When Enter has already applied the rename,
            // m_renaming is -1 and this call returns at once.
            applyRename();
        }
    }
    return QTabBar::eventFilter(watched, e);
}

} // namespace morva
