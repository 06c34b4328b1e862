/*
 * Builds and lays out the server page's right column: a four-team score table on top, an info box
 * of hand-placed caption and value labels, and a command box below. place() puts the info box over
 * the top of the command box, collapsed to six lines and a "more.." link. Hovering the link goes
 * through the event filter to setExpanded, which stretches the box down to the command box's
 * bottom and keeps it raised above it. fill() copies the refresh view's info and team data into
 * the labels on each change the view reports.
 */
#include "gui/info_panel.h"

#include "core/refresh_view.h"
#include "gui/text_codec.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <iterator>

namespace morva {

namespace {
const QColor Navy(0, 0, 128);
constexpr int LinesShown = 6; // the lines above "more.."
// fill() pairs these captions with its texts array by index, so both must list the same fields in
// the same order.
const char* const InfoCaptions[] = {
    "Map:",        "Mode:",         "Score Limit:",   "Time limit:",      "Time left:",      "Players:", "Bots:",
    "Spectators:", "Respawn time:", "Friendly Fire:", "Bonus frequency:", "Voting percent:", "Password:"};
// Shown only for servers whose packet tells whether joining needs a password (OpenSoldat).
const char* const PasswordCaption = "Password:";
} // namespace

InfoPanel::InfoPanel(RefreshView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    // The label geometries in buildInfoBox are computed from this fixed width.
    setFixedWidth(ColumnWidth);

    // Four rows, Alpha to Delta, and three columns; in fill(), row r shows team r + 1 of the view.
    m_teams = new QTableWidget(4, 3, this);
    m_teams->setHorizontalHeaderLabels({tr("Team"), tr("Score"), tr("Players")});
    m_teams->verticalHeader()->hide();
    m_teams->horizontalHeader()->setSectionsClickable(false);
    m_teams->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_teams->horizontalHeader()->setMinimumSectionSize(10);
    // Header and rows follow the font height, rows one pixel taller than a text line.
    m_teams->horizontalHeader()->setFixedHeight(fontMetrics().height() + 2);
    m_teams->verticalHeader()->setMinimumSectionSize(8);
    m_teams->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 1);
    m_teams->setColumnWidth(0, 48);
    m_teams->setColumnWidth(1, 42);
    m_teams->setColumnWidth(2, 50);
    m_teams->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_teams->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_teams->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_teams->setSelectionMode(QAbstractItemView::NoSelection);
    m_teams->setFocusPolicy(Qt::NoFocus);
    m_teams->setFrameShape(QFrame::Box);
    m_teams->setShowGrid(false);
    m_teams->setBackgroundRole(QPalette::Button);
    QPalette tp = m_teams->palette();
    // The cells take the button colour as their base, so they blend with the table's background
    // role.
    tp.setColor(QPalette::Base, tp.color(QPalette::Button));
    m_teams->setPalette(tp);
    const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta"};
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(128, 128, 0), QColor(0, 128, 0)};
    for (int t = 0; t < 4; ++t) {
        auto* name = new QTableWidgetItem(QString::fromLatin1(names[t]));
        name->setForeground(colours[t]);
        m_teams->setItem(t, 0, name);
        // The score and player cells are created empty here, so fill() can set their text without
        // checking for null.
        for (int c = 1; c < 3; ++c) {
            auto* cell = new QTableWidgetItem;
            cell->setForeground(Qt::black);
            m_teams->setItem(t, c, cell);
        }
    }

    m_commandBox = new QGroupBox(tr("Command Box"), this);
    auto* boxLayout = new QVBoxLayout(m_commandBox);
    boxLayout->setContentsMargins(8, 4, 8, 6);
    m_actionList = new QListWidget(m_commandBox);
    m_perform = new QPushButton(tr("Perform Command"), m_commandBox);
    boxLayout->addWidget(m_actionList, 1);
    boxLayout->addWidget(m_perform);

    // Built after the command box, so as a later sibling the info box paints above it.
    buildInfoBox();
    connect(&m_view, &RefreshView::changed, this, &InfoPanel::fill);
    // Filled once at construction so the labels hold data before the first change.
    fill();
}

void InfoPanel::buildInfoBox()
{
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    box->setAutoFillBackground(true);
    m_infoBox = box;
    // Every line, the link included, sits at 4 + row * pitch inside the box.
    const int pitch = fontMetrics().height() + 1;
    auto line = [&](int row, const QString& caption) {
        auto* c = new QLabel(caption, box);
        c->setObjectName(caption);
        // Each value follows its own caption, leaving the most room for long map and mode names.
        const int valueLeft = fontMetrics().horizontalAdvance(caption) + 4;
        c->setGeometry(6, 4 + row * pitch, valueLeft, pitch);
        auto* v = new QLabel(box);
        QPalette p = v->palette();
        p.setColor(QPalette::WindowText, Navy);
        v->setPalette(p);
        // For example, with a caption 40 pixels wide, valueLeft is 44 and the value starts at x 50
        // with width 150 - 12 - 44 = 94, ending 6 pixels short of the column's edge.
        v->setGeometry(6 + valueLeft, 4 + row * pitch, ColumnWidth - 12 - valueLeft, pitch);
        // Stored in creation order, which is InfoCaptions' order; fill() relies on it.
        m_values.append({caption, v});
    };
    int row = 0;
    // The first six lines take rows 0 to 5, the link row 6, and the rest rows 7 on, below the
    // collapsed box's lower edge, where they stay hidden until it expands.
    for (int i = 0; i < LinesShown; ++i)
        line(row++, QString::fromLatin1(InfoCaptions[i]));
    m_more = new QLabel(tr("more.."), box);
    QPalette mp = m_more->palette();
    mp.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_more->setPalette(mp);
    m_more->setCursor(Qt::PointingHandCursor);
    m_more->setGeometry(6, 4 + row++ * pitch, m_more->sizeHint().width(), pitch);
    // Enter and Leave on the link reach eventFilter, which expands and collapses the box.
    m_more->installEventFilter(this);
    for (int i = LinesShown; i < int(std::size(InfoCaptions)); ++i)
        line(row++, QString::fromLatin1(InfoCaptions[i]));
}

int InfoPanel::collapsedHeight() const
{
    // Six lines and the link, and not a pixel of the extra lines below them (109 at the classic font).
    return 4 + (LinesShown + 1) * (fontMetrics().height() + 1) + 2;
}

QLabel* InfoPanel::value(const QString& caption) const
{
    // A linear search; null for a caption that is not listed.
    for (const auto& [c, label] : m_values)
        if (c == caption)
            return label;
    return nullptr;
}

QSize InfoPanel::minimumSizeHint() const
{
    // Room for the team table, the collapsed info box and 80 pixels for the command box.
    return {ColumnWidth, TeamListHeight + collapsedHeight() + 80};
}

void InfoPanel::fill()
{
    const RefreshView::Info& i = m_view.info();
    const QByteArray texts[] = {i.map,        i.mode,    i.scoreLimit,   i.timeLimit, i.timeLeft, i.players, i.bots,
                                i.spectators, i.respawn, i.friendlyFire, i.bonus,     i.voting,   i.password};
    // k runs over m_values, one entry for each of the 13 captions, the same count as texts.
    for (int k = 0; k < m_values.size(); ++k)
        m_values[k].second->setText(fromServer(texts[k]));
    // Empty password text is taken as the server not reporting it, so both caption and value are
    // hidden.
    const bool knowsPassword = !i.password.isEmpty();
    // The caption label is found by the object name buildInfoBox gave it, which is the caption
    // text itself.
    if (QLabel* caption = m_infoBox->findChild<QLabel*>(QString::fromLatin1(PasswordCaption)))
        caption->setVisible(knowsPassword);
    // Never null, since "Password:" is among the captions.
    value(QString::fromLatin1(PasswordCaption))->setVisible(knowsPassword);
    // The view's team entries 1 to 4 fill the rows; entry 0 is not shown.
    for (int t = 1; t <= 4; ++t) {
        m_teams->item(t - 1, 1)->setText(fromServer(m_view.teams()[size_t(t)].score));
        m_teams->item(t - 1, 2)->setText(fromServer(m_view.teams()[size_t(t)].players));
    }
}

void InfoPanel::setExpanded(bool on)
{
    m_expanded = on;
    QFont f = m_more->font();
    // The underline on the link marks the expanded state.
    f.setUnderline(on);
    m_more->setFont(f);
    place();
}

void InfoPanel::place()
{
    const int w = width();
    m_teams->setGeometry(0, 0, w, TeamListHeight);
    // The info box starts 3 pixels above the table's bottom edge, overlapping it.
    const int infoTop = TeamListHeight - 3;
    const int collapsed = collapsedHeight();
    const int boxTop = infoTop + collapsed;
    // qMax keeps the command box's height from going negative when the panel is shorter than the
    // parts above it.
    m_commandBox->setGeometry(0, boxTop, w, qMax(0, height() - boxTop));
    // geometry().bottom() is inclusive, hence the + 1. For example, with a collapsed height of 109
    // and a panel 400 high: infoTop 77, boxTop 186, command box bottom 399, expanded height 323.
    const int infoHeight = m_expanded ? m_commandBox->geometry().bottom() + 1 - infoTop : collapsed;
    m_infoBox->setGeometry(0, infoTop, w, infoHeight);
    m_infoBox->raise();
}

void InfoPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // All three parts are placed by hand, so each resize must place them again.
    place();
}

bool InfoPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_more) {
        if (e->type() == QEvent::Enter)
            setExpanded(true);
        else if (e->type() == QEvent::Leave)
            setExpanded(false);
    }
    // The link's events are passed on, never consumed here.
    return QWidget::eventFilter(watched, e);
}

} // namespace morva
