#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

namespace morva {

// The IRC console as a model: lines are only ever appended, never cleared, with no length limit.
// The window and the headless runner render it.
class IrcConsole final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void append(const QByteArray& line);
    const QList<QByteArray>& lines() const { return m_lines; }

Q_SIGNALS:
    void lineAppended(const QByteArray& line);

private:
    QList<QByteArray> m_lines;
};

} // namespace morva
