#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace morva {

class RefreshView;

// The server page's right column: the team list, the info box and the command box beneath it. The info
// box lies over the command box's top: hovering "more.." (or the "i" key) stretches it down to the
// command box's bottom, covering its upper part, to show the extra lines.
class InfoPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int ColumnWidth = 150;
    static constexpr int TeamListHeight = 80;

    explicit InfoPanel(RefreshView& view, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool on);
    void toggleExpanded() { setExpanded(!m_expanded); }

    QWidget* infoBox() const { return m_infoBox; }
    QLabel* moreLink() const { return m_more; }
    QGroupBox* commandBox() const { return m_commandBox; }
    QListWidget* actionList() const { return m_actionList; }
    QPushButton* performButton() const { return m_perform; }
    QTableWidget* teamList() const { return m_teams; }
    // The value label of an info line by its caption ("Map:", "Bots:" ...).
    QLabel* value(const QString& caption) const;
    int collapsedHeight() const;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildInfoBox();
    void fill();
    void place();

    RefreshView& m_view;
    QTableWidget* m_teams;
    QWidget* m_infoBox;
    QLabel* m_more = nullptr;
    QGroupBox* m_commandBox;
    QListWidget* m_actionList;
    QPushButton* m_perform;
    QList<QPair<QString, QLabel*>> m_values;
    bool m_expanded = false;
};

} // namespace morva
