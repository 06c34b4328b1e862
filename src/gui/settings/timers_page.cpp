/*
 * Shows the server's script timers as checkable rows and pushes each edit straight to the engine
 * through ApplyTimerRow, addressed by row index, so row i has to stay timer i. Edits come from
 * check marks, the in-place box, the buttons and a context menu, and every change the code itself
 * makes runs inside quietly(), so itemChanged does not apply a half-built row. A left press picks
 * the current column by x position, a double click opens the InPlaceEdit over that cell, and its
 * committed or left signal writes the text back. save() writes nothing.
 */
#include "gui/settings/timers_page.h"

#include "automation/script_timers.h"
#include "gui/settings/in_place_edit.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace morva {

namespace {
// Rows can be checked but not edited through the tree's own editor; the check box sits in the name
// column and stands for the timer's Enabled flag.
QTreeWidgetItem* makeRow(QTreeWidget* list, const QStringList& cells, bool checked)
{
    auto* item = new QTreeWidgetItem(list, cells);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(TimersPage::NameColumn, checked ? Qt::Checked : Qt::Unchecked);
    return item;
}
} // namespace

TimersPage::TimersPage(Engine& engine, settings::FileChooser& files, QWidget* parent)
    : SettingsPage(parent)
    , m_engine(engine)
    , m_files(files)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("TimerList"));
    m_list->setRootIsDecorated(false);
    m_list->setExpandsOnDoubleClick(false);
    m_list->setHeaderLabels({tr("Timer"), tr("Repeat"), tr("Interval"), tr("Script File")});
    const int widths[] = {145, 47, 47, 180};
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, widths[c]);
    // Presses reach the filter on the viewport before the tree handles them; see eventFilter.
    m_list->viewport()->installEventFilter(this);
    m_edit = new InPlaceEdit(m_list->viewport());
    m_edit->setObjectName(QStringLiteral("TimerEdit"));

    auto* add = new QPushButton(tr("Add Timer"), this);
    auto* remove = new QPushButton(tr("Delete Timer"), this);
    auto* edit = new QPushButton(tr("Edit Timer"), this);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {add, remove, edit})
        buttons->addWidget(b);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_menu = new QMenu(this);
    m_menu->addAction(tr("New Timer"), this, &TimersPage::addTimerRow);
    m_menu->addAction(tr("Delete Timer"), this, &TimersPage::deleteTimerRow);
    // This action is kept so that menuForCurrentRow() can switch its text between "Edit Script"
    // and "New Script".
    m_editAction = m_menu->addAction(tr("Edit Script"), this, &TimersPage::editTimerScript);
    m_menu->addAction(tr("Load Script"), this, &TimersPage::loadTimerScriptFromFile);

    connect(add, &QPushButton::clicked, this, &TimersPage::addTimerRow);
    connect(remove, &QPushButton::clicked, this, &TimersPage::deleteTimerRow);
    connect(edit, &QPushButton::clicked, this, &TimersPage::editTimerScript);
    // A check mark or a cell changed by the user takes effect at once.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (!m_quiet)
            applyTimerRow(m_list->indexOfTopLevelItem(item), false);
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_list->setCurrentItem(item);
        editCurrentCell();
    });
    connect(m_edit, &InPlaceEdit::committed, this, &TimersPage::writeCell);
    connect(m_edit, &InPlaceEdit::left, this, &TimersPage::writeCell);
}

// The bounds are fixed numbers and do not follow the header's current widths. For example x=100
// gives Name, x=192 gives Repeat, x=200 gives Interval, and x=500 returns `current` unchanged.
int TimersPage::columnAt(int x, int current)
{
    if (x < 146)
        return NameColumn;
    if (x <= 192)
        return RepeatColumn;
    if (x <= 240)
        return IntervalColumn;
    if (x <= 420)
        return FileColumn;
    return current;
}

// The previous flag is restored rather than cleared, so a quiet change made inside another one
// keeps the outer one quiet.
void TimersPage::quietly(const std::function<void()>& change)
{
    const bool was = m_quiet;
    m_quiet = true;
    change();
    m_quiet = was;
}

void TimersPage::load(const SettingsValues& values)
{
    // values.Tab is kept as the server index for every later engine call made by this page.
    m_server = values.Tab;
    showTimers(values.Timers);
}

void TimersPage::save(SettingsValues&) const
{
    // Every change was applied at once.
}

void TimersPage::showTimers(const std::vector<ScriptTimerSettings>& timers)
{
    // The in-place box is dismissed before the rows under it are deleted and rebuilt.
    m_edit->dismiss();
    quietly([&] {
        m_list->clear();
        for (const ScriptTimerSettings& t : timers)
            makeRow(m_list, {fromServer(t.Name), t.Repeat.text(), t.IntervalSeconds.text(), fromServer(t.ScriptFile)},
                    t.Enabled);
    });
}

bool TimersPage::applyTimerRow(int row, bool isNew)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item)
        return false;
    // The cells are gathered in the order Name, Enabled, Repeat, IntervalSeconds, ScriptFile; both
    // numbers go over as text, and the engine decides whether they are whole numbers.
    const ScriptTimerSettings values{toServer(item->text(NameColumn)), item->checkState(NameColumn) == Qt::Checked,
                                     NumberText(item->text(RepeatColumn)), NumberText(item->text(IntervalColumn)),
                                     toServer(item->text(FileColumn))};
    // On a refusal the error is shown and the row keeps what the user typed.
    if (const auto refused = ApplyTimerRow(m_engine, m_server, row, values, isNew)) {
        m_engine.prompter().message(Prompter::Kind::Error, *refused);
        return false;
    }
    return true;
}

QTreeWidgetItem* TimersPage::currentRow() const
{
    return m_list->currentItem();
}

int TimersPage::currentIndex() const
{
    QTreeWidgetItem* item = currentRow();
    // -1 when no row is current, which deleteTimerRow takes as nothing to do.
    return item ? m_list->indexOfTopLevelItem(item) : -1;
}

bool TimersPage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_list->viewport() && e->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(e);
        onTimerListPressed(me->button(), me->position().toPoint());
        // A right press is consumed so the tree does not act on it as well; a left press is passed
        // on, so selection and double clicks still work.
        if (me->button() == Qt::RightButton)
            return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TimersPage::onTimerListPressed(Qt::MouseButton button, const QPoint& viewportPos)
{
    QTreeWidgetItem* item = m_list->itemAt(viewportPos);
    if (!item)
        return;
    m_list->setCurrentItem(item);
    if (button == Qt::LeftButton) {
        m_column = columnAt(viewportPos.x(), m_column);
    } else if (button == Qt::RightButton) {
        // The clicked row is written to its timer before the menu pops up.
        applyTimerRow(m_list->indexOfTopLevelItem(item), false);
        menuForCurrentRow()->popup(m_list->viewport()->mapToGlobal(viewportPos));
    }
}

QMenu* TimersPage::menuForCurrentRow()
{
    const QTreeWidgetItem* item = currentRow();
    const bool hasFile = item && !item->text(FileColumn).isEmpty();
    m_editAction->setText(hasFile ? tr("Edit Script") : tr("New Script"));
    return m_menu;
}

void TimersPage::addTimerRow()
{
    // Nothing is added without a valid server or once the server holds MaxTimers timers.
    if (!m_engine.servers().valid(m_server) || m_engine.servers().at(m_server).timerCount() >= Server::MaxTimers)
        return;
    // Rows mirror the timers; a script may have added timers since the page was filled.
    showTimers(m_engine.settingsValues(m_server).Timers);
    QTreeWidgetItem* item = nullptr;
    quietly([&] {
        // The default name counts the rows after the refresh: with three timers it is "Timer4". A
        // new timer repeats 1 time every 60 seconds, is enabled and has no file.
        const QString name = tr("Timer") + QString::number(m_list->topLevelItemCount() + 1);
        item = makeRow(m_list, {name, QStringLiteral("1"), QStringLiteral("60"), QString()}, true);
    });
    m_list->setCurrentItem(item);
    // isNew makes the engine create the timer rather than update one.
    applyTimerRow(m_list->indexOfTopLevelItem(item), true);
}

void TimersPage::deleteTimerRow()
{
    const int row = currentIndex();
    if (row < 0)
        return;
    // The engine's timer is removed first, then its row, so the rows after it still line up with
    // the timers.
    removeScriptTimer(m_engine, m_server, row);
    quietly([&] { delete m_list->takeTopLevelItem(row); });
}

void TimersPage::editTimerScript()
{
    QTreeWidgetItem* item = currentRow();
    if (!item)
        return;
    // With no file the name is made from the timer's: "Timer1" becomes "script\OnTimer1.txt",
    // relative to the data directory. It is applied before the signal, so the timer already
    // carries the file the editor is asked to open.
    if (item->text(FileColumn).isEmpty()) {
        quietly([&] {
            item->setText(FileColumn, QStringLiteral("script\\On") + item->text(NameColumn) + QStringLiteral(".txt"));
        });
        applyTimerRow(currentIndex(), false);
    }
    Q_EMIT editScriptRequested(toServer(item->text(FileColumn)));
}

void TimersPage::loadTimerScriptFromFile()
{
    QTreeWidgetItem* item = currentRow();
    if (!item)
        return;
    // The dialog starts in the data directory's script folder; a chosen file is stored relative to
    // it and turns the timer on. The row is applied even when the dialog was cancelled.
    const QString chosen = m_files.open(this, m_engine.dataDir().filePath(QStringLiteral("script")));
    if (!chosen.isEmpty()) {
        quietly([&] {
            item->setText(FileColumn, fromServer(settings::relativeName(m_engine.dataDir(), chosen)));
            item->setCheckState(NameColumn, Qt::Checked);
        });
    }
    applyTimerRow(currentIndex(), false);
}

void TimersPage::editCurrentCell()
{
    QTreeWidgetItem* item = currentRow();
    if (!item)
        return;
    const QRect row = m_list->visualItemRect(item);
    // The box is placed at the current column's header position within the row and is as wide as
    // that column, with a height of at least 18 pixels.
    const int left = row.left() + m_list->header()->sectionPosition(m_column) + 2;
    m_edit->start(QRect(left, row.top(), m_list->columnWidth(m_column), qMax(18, row.height())), item->text(m_column));
}

void TimersPage::writeCell(const QString& text)
{
    QTreeWidgetItem* item = currentRow();
    if (!item)
        return;
    // The text goes into m_column, the column of the last left press, not into the column that was
    // double-clicked.
    quietly([&] { item->setText(m_column, text); });
    applyTimerRow(currentIndex(), false);
}

} // namespace morva
