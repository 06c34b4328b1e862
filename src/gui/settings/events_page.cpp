/*
 * A settings page listing each event of EventTable as a checkable row with its script file; a
 * row's index is the event's index in the table. load builds the rows from the global or
 * per-server event settings, chosen by each event's section, and save writes the checks and file
 * names back the same way. A context menu loads, edits or clears a row's script, and a
 * double-click opens an in-place editor whose commit rewrites the file column. The description
 * under the list follows the current row by index into descriptions.
 */
#include "gui/settings/events_page.h"

#include "gui/settings/in_place_edit.h"
#include "gui/text_codec.h"
#include "root/engine.h"

#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace morva {

namespace {

// A row shows the table's event of the same index.
bool isGlobalRow(int row)
{
    // There is no range check here; load and save call it only for rows 0 to Rows - 1.
    return EventTable[row].section == EventSection::Global;
}

// These indexes name the two tree columns in every call below.
enum Column { EventColumn = 0, FileColumn = 1 };

} // namespace

const QStringList& EventsPage::descriptions()
{
    // The texts are looked up by row, so their order follows EventTable. value() gives an empty
    // text for -1 or for a row past the list's end.
    static const QStringList texts = {
        QStringLiteral("Occurs when MORVA starts. Parameteres: none"),
        QStringLiteral("Occurs when MORVA closes. Parameteres: none"),
        QStringLiteral("Occurs when connects to a server. Parameteres: $SERVER_IP, $SERVER_PORT, $SERVER_NAME, "
                       "$SERVER_NUM"),
        QStringLiteral("Occurs when disconnects from a server. Parameteres: $SERVER_IP, $SERVER_PORT, "
                       "$SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when a player requests to join to a server. Parameteres: $PLAYER_IP, $PLAYER_PORT, "
                       "$SERVER_IP, $SERVER_PORT, $SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when a player joins to a server. Parameteres: $PLAYER_NAME, $PLAYER_IP, "
                       "$SERVER_IP, $SERVER_PORT, $SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when a player leaves a server. Parameteres: $PLAYER_NAME, $SERVER_IP, "
                       "$SERVER_PORT, $SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when a player uses in-game chat. Parameteres: $MESSAGE, $PLAYER_NAME, $PLAYER_NUM, "
                       "$PLAYER_SCORE, $PLAYER_DEATHS, $PLAYER_RATE, $PLAYER_PING, $PLAYER_TEAM, $PLAYER_IP, "
                       "$SERVER_IP, $SERVER_PORT, $SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when an admin connects to a server. Parameteres: $ADMIN_IP, $SERVER_IP, "
                       "$SERVER_PORT, $SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when an admin disconnects from a server. Parameteres: $SERVER_IP, $SERVER_PORT, "
                       "$SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when a \"Time Left\" message is received from a server. Parameteres: $TIME_LEFT, "
                       "$SERVER_IP, $SERVER_PORT, $SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when MORVA receives any data from the server. Parameteres: $DATA, $SERVER_IP, "
                       "$SERVER_PORT, $SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when MORVA receives the REFRESHX packet. Parameteres: $DATA, $SERVER_IP, "
                       "$SERVER_PORT, $SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when a watched player is seen on a server (joining, in a refresh or saying watched "
                       "words). Parameteres: $WATCH_ID, $WATCH_TARGET, $WATCH_REASON, $WATCH_WHAT, $PLAYER_NAME, "
                       "$PLAYER_IP, $SERVER_IP, $SERVER_PORT, $SERVER_NAME, $SERVER_NUM"),
        QStringLiteral("Occurs when MORVA receives message on IRC channel. Parameteres: $MESSAGE, $CHANNEL_NAME"),
        QStringLiteral("Occurs when MORVA joins the specified channel on IRC. Parameteres: $CHANNEL_NAME"),
        QStringLiteral("Occurs when MORVA leaves the specified channel on IRC. Parameteres: $CHANNEL_NAME"),
        QStringLiteral("Occurs when MORVA connects to IRC server. Parameteres: $SERVER_IP, $SERVER_PORT"),
        QStringLiteral("Occurs when MORVA disconnects to IRC server. Parameteres: $SERVER_IP, $SERVER_PORT"),
    };
    return texts;
}

EventsPage::EventsPage(Engine& engine, settings::FileChooser& files, QWidget* parent)
    : SettingsPage(parent)
    , m_engine(engine)
    , m_files(files)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("EventList"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({tr("Event"), tr("Script file")});
    m_list->setColumnWidth(EventColumn, 150);
    m_list->setColumnWidth(FileColumn, 273);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A double-click opens the file editor instead of expanding the row.
    m_list->setExpandsOnDoubleClick(false);
    m_desc = new QPlainTextEdit(this);
    m_desc->setObjectName(QStringLiteral("EventDesc"));
    m_desc->setReadOnly(true);
    m_desc->setMaximumHeight(60);
    // The editor lives in the viewport because visualItemRect gives viewport coordinates, which
    // editScriptFileInPlace uses to place it.
    m_edit = new InPlaceEdit(m_list->viewport());
    m_edit->setObjectName(QStringLiteral("ScriptFileEdit"));

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_list, 1);
    column->addWidget(m_desc);

    m_menu = new QMenu(this);
    m_menu->addAction(tr("Load Script"), this, &EventsPage::chooseScriptFile);
    // The action is kept so menuForCurrentRow can relabel it for each row.
    m_editAction = m_menu->addAction(tr("Edit Script"), this, &EventsPage::editScript);
    m_menu->addAction(tr("Clear Script"), this, &EventsPage::clearScript);

    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A null item, as after clear, gives row -1 and so an empty description.
        const int row = item ? m_list->indexOfTopLevelItem(item) : -1;
        m_desc->setPlainText(descriptions().value(row));
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = m_list->itemAt(pos);
        // A right-click below the last row opens no menu.
        if (!item)
            return;
        // The clicked row becomes current, because every menu action acts on the current row.
        m_list->setCurrentItem(item);
        menuForCurrentRow()->popup(m_list->viewport()->mapToGlobal(pos));
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_list->setCurrentItem(item);
        editScriptFileInPlace();
    });
    // The commit changes only the row; the settings change when save runs.
    connect(m_edit, &InPlaceEdit::committed, this, [this](const QString& text) {
        if (QTreeWidgetItem* item = currentRow())
            item->setText(FileColumn, text);
    });
}

QByteArray EventsPage::eventName(int row) const
{
    // Out-of-range rows, such as -1 from indexOfTopLevelItem for a missing item, give an empty
    // name.
    return row >= 0 && row < Rows ? EventTable[row].nameBytes() : QByteArray();
}

void EventsPage::load(const SettingsValues& values)
{
    // The editor is dismissed before clear deletes the rows it may be editing.
    m_edit->dismiss();
    m_list->clear();
    for (int row = 0; row < Rows; ++row) {
        // The section picks the array and the event's number indexes into it.
        const EventSetting& event = isGlobalRow(row) ? values.GlobalEvents[size_t(EventTable[row].number)]
                                                     : values.ServerEvents[size_t(EventTable[row].number)];
        auto* item = new QTreeWidgetItem(m_list, {fromServer(eventName(row)), fromServer(event.File)});
        // The flags leave out ItemIsEditable, so the file column is edited only through the
        // in-place editor.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(EventColumn, event.On ? Qt::Checked : Qt::Unchecked);
    }
    m_desc->clear();
}

void EventsPage::save(SettingsValues& values) const
{
    // The loop is bounded by both counts, so save on a page that was never loaded writes nothing.
    for (int row = 0; row < Rows && row < m_list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        EventSetting& event = isGlobalRow(row) ? values.GlobalEvents[size_t(EventTable[row].number)]
                                               : values.ServerEvents[size_t(EventTable[row].number)];
        event.On = item->checkState(EventColumn) == Qt::Checked;
        event.File = toServer(item->text(FileColumn));
    }
}

QByteArray EventsPage::eventOfScript(const QString& file) const
{
    // Backslashes and slashes compare alike: "script\a.txt" matches "script/a.txt". Surrounding
    // spaces are also ignored.
    const auto sameSeparators = [](QString name) { return name.replace(QLatin1Char('\\'), QLatin1Char('/')); };
    const QString wanted = sameSeparators(file.trimmed());
    if (wanted.isEmpty())
        return {};
    const auto holds = [&](const QTreeWidgetItem* item) {
        return item && sameSeparators(item->text(FileColumn).trimmed()) == wanted;
    };
    // When several rows hold the same file, the current row wins; otherwise the first matching row
    // does.
    if (holds(currentRow()))
        return eventName(m_list->indexOfTopLevelItem(currentRow()));
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        if (holds(m_list->topLevelItem(row)))
            return eventName(row);
    return {};
}

QTreeWidgetItem* EventsPage::currentRow() const
{
    return m_list->currentItem();
}

QMenu* EventsPage::menuForCurrentRow()
{
    const QTreeWidgetItem* item = currentRow();
    const bool hasFile = item && !item->text(FileColumn).isEmpty();
    // A row with no file offers "New Script", because editScript then makes up a file name.
    m_editAction->setText(hasFile ? tr("Edit Script") : tr("New Script"));
    return m_menu;
}

void EventsPage::chooseScriptFile()
{
    QTreeWidgetItem* item = currentRow();
    if (!item)
        return;
    // The chooser starts in the data directory's script folder; an empty answer means nothing was
    // chosen and the row is left as it was.
    const QString chosen = m_files.open(this, m_engine.dataDir().filePath(QStringLiteral("script")));
    if (chosen.isEmpty())
        return;
    // The file is stored relative to the data directory, and choosing one turns the event on.
    item->setText(FileColumn, fromServer(settings::relativeName(m_engine.dataDir(), chosen)));
    item->setCheckState(EventColumn, Qt::Checked);
}

void EventsPage::editScript()
{
    QTreeWidgetItem* item = currentRow();
    if (!item)
        return;
    // An empty row gets a default name from the event name: an event named X gets "script\X.txt".
    if (item->text(FileColumn).isEmpty())
        item->setText(FileColumn, QStringLiteral("script\\") +
                                      fromServer(eventName(m_list->indexOfTopLevelItem(item))) +
                                      QStringLiteral(".txt"));
    item->setCheckState(EventColumn, Qt::Checked);
    // The file name is sent on in server encoding; opening it is left to whoever receives the
    // signal.
    Q_EMIT editScriptRequested(toServer(item->text(FileColumn)));
}

void EventsPage::clearScript()
{
    QTreeWidgetItem* item = currentRow();
    if (!item)
        return;
    item->setText(FileColumn, QString());
    // A row without a script is turned off.
    item->setCheckState(EventColumn, Qt::Unchecked);
}

void EventsPage::editScriptFileInPlace()
{
    QTreeWidgetItem* item = currentRow();
    if (!item)
        return;
    const QRect row = m_list->visualItemRect(item);
    // The editor starts 2 pixels into the file column, is 287 pixels wide, and is at least 18
    // pixels high even for a thinner row.
    const int left = m_list->columnWidth(EventColumn) + row.left() + 2;
    m_edit->start(QRect(left, row.top(), 287, qMax(18, row.height())), item->text(FileColumn));
}

} // namespace morva
