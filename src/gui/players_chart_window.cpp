/*
 * A dialog that charts the player counts the history keeps, one line per server, for the server
 * and time span picked in its two boxes. Choosing in either box or pressing Refresh calls reload,
 * which turns the picked range and the engine clock's current time into a query and asks the
 * history for samples. The answer arrives later through a callback, and only the newest question's
 * answer reaches draw. draw rebuilds the axes and series, or switches the stack to the empty note,
 * and emits answered in both cases.
 */
#include "gui/players_chart_window.h"

#include "core/engine_core.h"
#include "gui/text_codec.h"
#include "history/history.h"
#include "history/sample_ranges.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace morva {

PlayersChartWindow::PlayersChartWindow(History& history, EngineCore& engine, QWidget* parent)
    : QDialog(parent)
    , m_history(history)
    , m_engine(engine)
{
    setWindowTitle(tr("Players over time"));
    resize(820, 480);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Server:"), this));
    m_server = new QComboBox(this);
    m_server->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addWidget(m_server);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(tr("Last:"), this));
    m_range = new QComboBox(this);
    // The range box lists SampleRanges in order, so reload can use the box's index directly as an
    // index into SampleRanges.
    for (const SampleRange& r : SampleRanges)
        m_range->addItem(tr(r.label));
    bar->addWidget(m_range);
    bar->addStretch(1);
    auto* again = new QPushButton(tr("Refresh"), this);
    bar->addWidget(again);
    layout->addLayout(bar);

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_empty = new QLabel(tr("No player counts recorded yet."), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_stack = new QStackedWidget(this);
    // The note is added first, so it is the current page until a draw shows the chart; showsChart
    // compares the current page against m_view.
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_view);
    layout->addWidget(m_stack, 1);

    // activated fires only on a user's choice, so the setCurrentIndex in fillServers does not
    // start a reload by itself.
    connect(m_server, &QComboBox::activated, this, &PlayersChartWindow::reload);
    connect(m_range, &QComboBox::activated, this, &PlayersChartWindow::reload);
    connect(again, &QPushButton::clicked, this, &PlayersChartWindow::reload);
}

bool PlayersChartWindow::showsChart() const
{
    return m_stack->currentWidget() == m_view;
}

void PlayersChartWindow::fillServers(const QString& select)
{
    // The tabs' names, each once; the history keeps the counts by name.
    QStringList names;
    const ServerTable& servers = m_engine.servers();
    for (int i = 0; i < servers.count(); ++i) {
        const QString name = fromServer(servers.at(i).name());
        if (!names.contains(name))
            names.append(name);
    }
    m_server->clear();
    // This entry carries a null string, which reload passes as the query's server; showFor(-1)
    // selects it.
    m_server->addItem(tr("All tabs"), QString());
    for (const QString& n : names)
        m_server->addItem(n, n);
    // If select is not found, findData returns -1 and the max picks index 0, "All tabs".
    m_server->setCurrentIndex(std::max(0, m_server->findData(select)));
}

void PlayersChartWindow::showFor(int tab)
{
    const ServerTable& servers = m_engine.servers();
    // An invalid tab such as -1 selects "All tabs".
    fillServers(servers.valid(tab) ? fromServer(servers.at(tab).name()) : QString());
    show();
    raise();
    activateWindow();
    reload();
}

void PlayersChartWindow::reload()
{
    // currentIndex is -1 while the box is empty; the clamp turns that into 0, so the SampleRanges
    // index stays in range.
    const SampleRange& range = SampleRanges[std::clamp(m_range->currentIndex(), 0, int(std::size(SampleRanges)) - 1)];
    const SampleQuery query =
        range.query(m_engine.clock().now().toSecsSinceEpoch(), m_server->currentData().toString());
    // Each question gets a number. If reload runs twice before an answer arrives, m_asked is 2, so
    // the answer to question 1 is dropped.
    const int asked = ++m_asked;
    // query is captured by value, so the axis range is the window that was actually asked for,
    // even if the clock has moved on.
    m_history.playerSamples(query, this, [this, asked, query](const QList<PlayerSample>& samples) {
        // Only the last question's answer is drawn: the boxes may have changed meanwhile.
        if (asked == m_asked)
            draw(samples, query.from, query.to);
    });
}

void PlayersChartWindow::draw(const QList<PlayerSample>& samples, qint64 from, qint64 to)
{
    m_chart->removeAllSeries();
    // Series go with removeAllSeries; a removed axis is handed back.
    for (QAbstractAxis* axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    // The old chart was already cleared above, so an empty answer leaves nothing stale behind the
    // note.
    if (samples.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        Q_EMIT answered();
        return;
    }
    auto* x = new QDateTimeAxis;
    x->setRange(QDateTime::fromSecsSinceEpoch(from), QDateTime::fromSecsSinceEpoch(to));
    // A span of up to 86400 seconds shows hours and minutes with 9 ticks. Seven days (604800
    // seconds) shows month-day with 8 ticks.
    x->setFormat(to - from <= 86400 ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd"));
    x->setTickCount(to - from <= 86400 ? 9 : 8);
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    // Starting at 1 keeps the y range at least 0 to 2 when every count is 0, since 1 + max(1, 0) =
    // 2.
    int highest = 1;
    QLineSeries* series = nullptr;
    QString current;
    // Each run of consecutive samples with the same name becomes one series. A name that comes
    // back after a different name starts a second series with the same name.
    for (const PlayerSample& s : samples) {
        // The history answers by name, then time: a new name starts a new line.
        if (!series || s.server.name != current) {
            current = s.server.name;
            series = new QLineSeries;
            series->setName(current);
            m_chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
        }
        // The date-time axis works in milliseconds since the epoch, while the samples hold
        // seconds.
        series->append(double(s.time) * 1000.0, s.players);
        highest = std::max(highest, s.players);
    }
    // The top gets a tenth as headroom, and at least 1: highest 37 gives 40, highest 5 gives 6.
    // applyNiceNumbers may then widen the range further.
    y->setRange(0, highest + std::max(1, highest / 10));
    y->applyNiceNumbers();
    m_stack->setCurrentWidget(m_view);
    Q_EMIT answered();
}

} // namespace morva
