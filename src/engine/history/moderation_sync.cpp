#include "history/moderation_sync.h"

#include "core/moderation_json.h"
#include "core/timers.h"
#include "history/history.h"

#include <QCryptographicHash>

namespace morva {

namespace {

// Own changes remembered at most: a store that stopped answering for good never reads them back.
constexpr int MaxOwn = 10000;

} // namespace

ModerationSync::ModerationSync(History& history, TimerFactory& timers, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_timer(timers.createTimer())
{
    m_timer->setInterval(PollMs);
    connect(m_timer.get(), &Timer::timeout, this, &ModerationSync::poll);
    m_timer->setEnabled(true);
    // Where the store stands now, asked before the lists read their entries: what changes between the
    // two is read again, which changes nothing.
    poll();
}

ModerationSync::~ModerationSync() = default;

QString ModerationSync::fingerprint(const ModChange& c)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (const QString& part : {c.entryId, QString::number(c.time), c.action, c.origin, c.why, c.after}) {
        h.addData(part.toUtf8());
        h.addData(QByteArrayView("\n", 1));
    }
    return QString::fromLatin1(h.result().toBase64());
}

void ModerationSync::noteOwn(const ModChange& change)
{
    if (m_own.size() >= MaxOwn)
        m_own.clear();
    ++m_own[fingerprint(change)];
}

void ModerationSync::poll()
{
    if (m_asking || !m_history.active())
        return;
    m_asking = true;
    m_history.moderationChangesAfter(m_mark < 0 ? m_mark : std::max<qint64>(m_mark - Overlap, 0), MaxChanges, this,
                                     [this](const std::optional<QList<ModChange>>& r) { arrived(r); });
}

void ModerationSync::arrived(const std::optional<QList<ModChange>>& changes)
{
    m_asking = false;
    if (!changes) // the store cannot say now: asked again at the next poll, from the same place
        return;
    if (m_mark < 0) {
        m_mark = changes->isEmpty() ? 0 : changes->front().id;
        m_floor = m_mark;
        return;
    }
    qsizetype fresh = 0;
    for (const ModChange& c : *changes) {
        if (c.id <= m_floor || c.id <= m_mark - Overlap || m_seen.contains(c.id))
            continue;
        ++fresh;
        m_seen.insert(c.id);
        m_mark = std::max(m_mark, c.id);
        const auto own = m_own.find(fingerprint(c));
        if (own != m_own.end()) {
            if (--*own == 0)
                m_own.erase(own);
            continue;
        }
        if (const auto entry = entryFromJsonText(c.after))
            Q_EMIT entryChanged(*entry);
    }
    m_seen.removeIf([this](qint64 id) { return id <= m_mark - Overlap; });
    if (changes->size() >= MaxChanges && fresh > 0)
        poll();
}

} // namespace morva
