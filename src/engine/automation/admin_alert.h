#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

namespace morva {

// The desktop alert as a model: the balloon's title and its prompt lines, oldest first. The window
// turns alertRaised into the balloon and the notification sound; a click on the balloon clears it.
class AdminAlert final : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxTextLength = 255;

    explicit AdminAlert(QObject* parent = nullptr);

    const QByteArray& title() const { return m_title; }
    const QList<QByteArray>& lines() const { return m_lines; }
    // The balloon's text: the lines each followed by CR LF, cut to what the balloon holds.
    QByteArray text() const;

    // An alert for the server named serverName.
    void raise(const QByteArray& serverName, const QByteArray& message);
    // The balloon was clicked.
    void clear();

Q_SIGNALS:
    void alertRaised(const QByteArray& title, const QList<QByteArray>& lines);
    void cleared();

private:
    QByteArray m_title;
    QList<QByteArray> m_lines;
};

} // namespace morva
