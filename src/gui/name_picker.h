#pragma once

#include <QWidget>

class QLabel;
class QListWidget;

namespace morva {

// The small window of names beside the parameter dialog (bot names, banned names, maps). A double click
// on a name, or Enter on the selected one, picks it; Escape in the list cancels the dialog.
class NamePicker final : public QWidget {
    Q_OBJECT
public:
    explicit NamePicker(QWidget* parent = nullptr);

    void setNames(const QByteArray& caption, const QList<QByteArray>& names);
    QListWidget* list() const { return m_list; }
    QLabel* hint() const { return m_hint; }

Q_SIGNALS:
    void picked(const QString& name);
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void layOut();

    QListWidget* m_list;
    QLabel* m_hint;
};

} // namespace morva
