/*
 * Shows the history in a three-tab dialog: search, player and admin actions. Each build function
 * creates one tab's widgets into members. Each run function reads the filters, hands a query and a
 * callback to History, and the callback fills a table through fill and emits answered. Search
 * keeps the hits' ids in m_hitIds in the same order as the table rows, so a double-click can ask
 * for the lines around that hit. The player tab combines notes from the PlayerNotes source with
 * three History queries.
 */
#include "gui/history_window.h"

#include "admin/player_notes.h"
#include "history/history.h"
#include "history/history_line.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morva {

namespace {

QString timeText(qint64 secs)
{
    // Seconds since the epoch are shown in local time, for example 2024-01-31 09:05:00 style, to
    // the second.
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QTableWidget* table(const QStringList& headers, QWidget* parent)
{
    // The table starts with no rows and one column per header.
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setHorizontalHeaderLabels(headers);
    // The table is read-only and selects whole rows, one at a time.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

void fill(QTableWidget* t, const QList<QStringList>& rows)
{
    // setRowCount drops rows beyond the new count and adds empty ones as needed. Every cell up to
    // the column count is then given a new item, and extra values in a row are ignored.
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size() && c < t->columnCount(); ++c)
            t->setItem(r, c, new QTableWidgetItem(oneLine(rows[r][c])));
    // Columns are resized after every fill to fit the new content; the last column still
    // stretches.
    t->resizeColumnsToContents();
}

// A history shared by several services names the one that recorded the row beside the server.
QString serverText(const QString& server, const QString& instance)
{
    // For example, server "alpha" with instance "b" shows "alpha (b)"; an empty instance shows
    // just "alpha".
    return instance.isEmpty() ? server : server + QStringLiteral(" (") + instance + QLatin1Char(')');
}

QList<QStringList> actionRows(const QList<ActionRow>& rows)
{
    QList<QStringList> out;
    // Each row's cells follow the Time, Server, Origin, Line headers used by both action tables.
    for (const ActionRow& a : rows)
        out.append({timeText(a.time), serverText(a.server, a.instance), a.origin, a.line});
    return out;
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets)
{
    // The layout has no parent here; the caller's addLayout takes ownership.
    auto* l = new QHBoxLayout;
    for (QWidget* w : widgets)
        l->addWidget(w);
    return l;
}

} // namespace

HistoryWindow::HistoryWindow(History& history, QWidget* parent)
    : QDialog(parent)
    , m_history(history)
{
    setWindowTitle(tr("History"));
    m_pages = new QTabWidget(this);
    m_pages->addTab(buildSearch(), tr("Search"));
    m_pages->addTab(buildPlayer(), tr("Player"));
    m_pages->addTab(buildAudit(), tr("Admin actions"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    resize(820, 560);
}

QWidget* HistoryWindow::buildSearch()
{
    auto* page = new QWidget(this);
    m_words = new QLineEdit(page);
    m_words->setPlaceholderText(tr("Words (every one, any case)"));
    m_server = new QLineEdit(page);
    m_server->setPlaceholderText(tr("Server (all)"));
    m_kind = new QComboBox(page);
    // Item data -1 stands for any kind; the other items carry int(LineKind), which runSearch reads
    // back through currentData.
    m_kind->addItem(tr("Any kind"), -1);
    for (LineKind k :
         {LineKind::Chat, LineKind::TeamChat, LineKind::JoinLeave, LineKind::Kill, LineKind::Admin, LineKind::Other})
        m_kind->addItem(QString::fromLatin1(lineKindName(k)), int(k));
    m_fromOn = new QCheckBox(tr("From"), page);
    // By default the range runs from seven days ago to now. The dates apply only while their check
    // boxes are ticked.
    m_from = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-7), page);
    m_toOn = new QCheckBox(tr("To"), page);
    m_to = new QDateTimeEdit(QDateTime::currentDateTime(), page);
    for (QDateTimeEdit* e : {m_from, m_to}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    auto* find = new QPushButton(tr("Search"), page);
    // Return in a field searches through the field's own signal; a default button would search twice.
    find->setAutoDefault(false);
    m_hits = table({tr("Time"), tr("Server"), tr("Kind"), tr("Line")}, page);
    m_hitCount = new QLabel(page);
    m_context = new QPlainTextEdit(page);
    m_context->setReadOnly(true);
    m_context->setPlaceholderText(tr("Double-click a hit to see the lines around it."));

    auto* split = new QSplitter(Qt::Vertical, page);
    split->addWidget(m_hits);
    split->addWidget(m_context);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(row({m_words, m_server, m_kind, find}));
    layout->addLayout(row({m_fromOn, m_from, m_toOn, m_to, m_hitCount}));
    layout->addWidget(split);

    connect(find, &QPushButton::clicked, this, &HistoryWindow::runSearch);
    connect(m_words, &QLineEdit::returnPressed, this, &HistoryWindow::runSearch);
    connect(m_server, &QLineEdit::returnPressed, this, &HistoryWindow::runSearch);
    // Only the row matters; it indexes m_hitIds, which runSearch fills in row order.
    connect(m_hits, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { openContext(r); });
    return page;
}

QWidget* HistoryWindow::buildPlayer()
{
    auto* page = new QWidget(this);
    m_player = new QLineEdit(page);
    m_player->setPlaceholderText(tr("Name (* and ? as in banned names)"));
    auto* find = new QPushButton(tr("Look up"), page);
    // The reason is the same as on the Search button above: Return in the name field already runs
    // the lookup through returnPressed.
    find->setAutoDefault(false);
    m_records = table({tr("Name"), tr("IP"), tr("Server"), tr("First seen"), tr("Last seen"), tr("Sessions")}, page);
    m_chat = table({tr("Time"), tr("Server"), tr("Line")}, page);
    m_playerActions = table({tr("Time"), tr("Server"), tr("Origin"), tr("Line")}, page);
    m_notes = table({tr("Time"), tr("By"), tr("Note")}, page);
    m_notes->setObjectName(QStringLiteral("PlayerNotes"));
    auto* split = new QSplitter(Qt::Vertical, page);
    split->addWidget(m_records);
    split->addWidget(m_notes);
    split->addWidget(m_chat);
    split->addWidget(m_playerActions);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(row({m_player, find}));
    layout->addWidget(
        new QLabel(tr("Records and aliases (same IP), notes, recent chat, admin actions on them:"), page));
    layout->addWidget(split);
    connect(find, &QPushButton::clicked, this, &HistoryWindow::runPlayer);
    connect(m_player, &QLineEdit::returnPressed, this, &HistoryWindow::runPlayer);
    return page;
}

QWidget* HistoryWindow::buildAudit()
{
    auto* page = new QWidget(this);
    m_auditServer = new QLineEdit(page);
    m_auditServer->setPlaceholderText(tr("Server (all)"));
    m_auditOrigin = new QComboBox(page);
    m_auditOrigin->setEditable(true);
    // The editable combo starts on an empty item and also accepts any typed origin; runAudit
    // passes whatever text it shows, trimmed.
    m_auditOrigin->addItems({QString(), QStringLiteral("command line"), QStringLiteral("player menu"),
                             QStringLiteral("command box"), QStringLiteral("hot key"), QStringLiteral("script"),
                             QStringLiteral("timer"), QStringLiteral("irc"), QStringLiteral("balance"),
                             QStringLiteral("swap"), QStringLiteral("automatic message"),
                             QStringLiteral("group command"), QStringLiteral("banned names")});
    auto* refresh = new QPushButton(tr("Show"), page);
    m_audit = table({tr("Time"), tr("Server"), tr("Origin"), tr("Line")}, page);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(row({m_auditServer, m_auditOrigin, refresh}));
    layout->addWidget(m_audit);
    connect(refresh, &QPushButton::clicked, this, &HistoryWindow::runAudit);
    return page;
}

void HistoryWindow::showSearch()
{
    // The Page values match the order in which the constructor adds the tabs.
    m_pages->setCurrentIndex(SearchPage);
    show();
    raise();
    activateWindow();
    m_words->setFocus();
    // Selecting the old words lets new typing replace them.
    m_words->selectAll();
}

void HistoryWindow::showPlayer(const QString& name)
{
    m_pages->setCurrentIndex(PlayerPage);
    m_player->setText(name);
    show();
    raise();
    activateWindow();
    // The lookup runs at once on the name passed in, so the caller does not need a second step.
    runPlayer();
}

void HistoryWindow::setPlayerNotes(PlayerNotes* notes)
{
    m_notesSource = notes;
    // After this, each change to the notes redraws the notes table.
    if (notes)
        connect(notes, &PlayerNotes::changed, this, &HistoryWindow::showNotes);
    showNotes();
}

// The notes on the name looked up (exact, any case), newest first.
void HistoryWindow::showNotes()
{
    QList<QStringList> rows;
    // The notes follow the trimmed name field, so runPlayer calls this again for each lookup. An
    // empty name or no source leaves the table empty.
    const QString name = m_player->text().trimmed();
    if (m_notesSource && !name.isEmpty())
        for (const ModEntry& n : m_notesSource->notesFor(name))
            rows.append({timeText(n.start), n.admin, n.reason});
    fill(m_notes, rows);
}

void HistoryWindow::showAudit()
{
    m_pages->setCurrentIndex(AuditPage);
    show();
    raise();
    activateWindow();
    runAudit();
}

void HistoryWindow::runSearch()
{
    SearchQuery q;
    q.words = m_words->text();
    q.server = m_server->text().trimmed();
    q.kind = m_kind->currentData().toInt();
    // An unticked bound leaves SearchQuery's own default for that end.
    if (m_fromOn->isChecked())
        q.from = m_from->dateTime().toSecsSinceEpoch();
    if (m_toOn->isChecked())
        q.to = m_to->dateTime().toSecsSinceEpoch();
    // The words are checked before any query runs. If there is a problem, its text replaces the
    // count, the old hits and ids are cleared, and answered is still emitted.
    if (const QString problem = History::searchProblem(q.words); !problem.isEmpty()) {
        fill(m_hits, {});
        m_hitIds.clear();
        m_context->clear();
        m_hitCount->setText(problem);
        Q_EMIT answered();
        return;
    }
    // The label shows this until the callback replaces it with the count.
    m_hitCount->setText(tr("Searching..."));
    m_history.search(q, this, [this](const SearchResult& r) {
        QList<QStringList> rows;
        // The ids are rebuilt in the same order as the rows, so row r maps to r.hits[r].
        m_hitIds.clear();
        for (const SearchHit& h : r.hits) {
            rows.append({timeText(h.time), serverText(h.server, h.instance), QString::fromLatin1(lineKindName(h.kind)),
                         h.text});
            m_hitIds.append(h.id);
        }
        fill(m_hits, rows);
        // For example, total 3 with totalEstimated set shows "about 3 hit(s)"; %n also picks
        // plural forms when a translation provides them.
        m_hitCount->setText(r.totalEstimated ? tr("about %n hit(s)", nullptr, int(r.total))
                                             : tr("%n hit(s)", nullptr, int(r.total)));
        // Any shown context belongs to the previous hits, so it is cleared.
        m_context->clear();
        Q_EMIT answered();
    });
}

void HistoryWindow::openContext(int row)
{
    // A row outside m_hitIds, such as -1 or one past the end, does nothing.
    if (row < 0 || row >= m_hitIds.size())
        return;
    const qint64 id = m_hitIds[row];
    // The id is captured so the callback can mark the hit's own line with "> "; other lines get
    // two spaces, which keeps the columns aligned.
    m_history.context(id, ContextLines, this, [this, id](const QList<SearchHit>& lines) {
        QStringList text;
        for (const SearchHit& h : lines)
            text.append((h.id == id ? QStringLiteral("> ") : QStringLiteral("  ")) + timeText(h.time) +
                        QLatin1Char(' ') + oneLine(h.text)); // a stored line break must not fake a line
        m_context->setPlainText(text.join(QLatin1Char('\n')));
        Q_EMIT answered();
    });
}

void HistoryWindow::runPlayer()
{
    const QString name = m_player->text().trimmed();
    // With an empty name nothing runs, and every table keeps its previous contents.
    if (name.isEmpty())
        return;
    showNotes();
    // This and the two queries below each emit answered, so one lookup gives three answered
    // signals.
    m_history.players(name, this, [this](const QList<PlayerRecord>& records) {
        QList<QStringList> rows;
        for (const PlayerRecord& p : records)
            rows.append({p.name, p.ip, serverText(p.server, p.instance), timeText(p.firstSeen), timeText(p.lastSeen),
                         QString::number(p.sessions)});
        fill(m_records, rows);
        Q_EMIT answered();
    });
    // Their chat: lines of the chat kinds that start with their name in brackets.
    SearchQuery chat;
    // The wildcards are removed for the word search; for example, "Jo*n" becomes "Jon".
    chat.words = QString(name).remove(QLatin1Char('*')).remove(QLatin1Char('?'));
    // Kinds are filtered only after the limit, so fewer than 200 chat rows may show.
    chat.limit = 200;
    m_history.search(chat, this, [this, name](const SearchResult& r) {
        QList<QStringList> rows;
        for (const SearchHit& h : r.hits)
            if (h.kind == LineKind::Chat || h.kind == LineKind::TeamChat)
                rows.append({timeText(h.time), serverText(h.server, h.instance), h.text});
        fill(m_chat, rows);
        Q_EMIT answered();
    });
    ActionFilter on;
    // The same wildcard-free name is used as a plain substring of the action line.
    on.contains = QString(name).remove(QLatin1Char('*')).remove(QLatin1Char('?'));
    on.limit = 200;
    m_history.actions(on, this, [this](const QList<ActionRow>& rows) {
        fill(m_playerActions, actionRows(rows));
        Q_EMIT answered();
    });
}

void HistoryWindow::runAudit()
{
    ActionFilter f;
    // The audit asks for at most AuditRows (500) actions; an empty server or origin is passed on
    // as empty text.
    f.limit = AuditRows;
    f.server = m_auditServer->text().trimmed();
    f.origin = m_auditOrigin->currentText().trimmed();
    m_history.actions(f, this, [this](const QList<ActionRow>& rows) {
        fill(m_audit, actionRows(rows));
        Q_EMIT answered();
    });
}

} // namespace morva
