#pragma once

#include "history/history_records.h"

#include <QDialog>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QStackedWidget;

namespace morva {

class EngineCore;
class History;

// "Players over time": the player counts the history keeps, for one tab's server or every tab's, over
// the last 24 hours, 7 days or 30 days, a line a server. The counts come from the history's worker;
// an empty history says so instead of showing an empty frame.
class PlayersChartWindow final : public QDialog {
    Q_OBJECT
public:
    PlayersChartWindow(History& history, EngineCore& engine, QWidget* parent = nullptr);

    // Shows the chart of a tab's server, or of every tab (-1).
    void showFor(int tab);
    // Asks the history again for what the boxes name.
    void reload();

    QComboBox* serverBox() const { return m_server; }
    QComboBox* rangeBox() const { return m_range; }
    QChart* chart() const { return m_chart; }
    QChartView* chartView() const { return m_view; }
    QLabel* emptyNote() const { return m_empty; }
    bool showsChart() const;

Q_SIGNALS:
    // An answer has been drawn (tests wait on it).
    void answered();

private:
    void fillServers(const QString& select);
    void draw(const QList<PlayerSample>& samples, qint64 from, qint64 to);

    History& m_history;
    EngineCore& m_engine;
    QComboBox* m_server = nullptr;
    QComboBox* m_range = nullptr;
    QStackedWidget* m_stack = nullptr;
    QChart* m_chart = nullptr;
    QChartView* m_view = nullptr;
    QLabel* m_empty = nullptr;
    int m_asked = 0;
};

} // namespace morva
