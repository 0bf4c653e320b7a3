/*
 * Mirrors the core's log buffer as list rows without touching the model from the threads that log.
 * Arriving lines only raise a counter and a dirty flag; the timer's flush takes both and lets
 * renderLog compare a fresh copy of the buffer with the last snapshot. Rows and their roles are
 * served from that snapshot, while allText reads the buffer itself.
 */
#include "app/LogFeed.h"

#include "app/LogRender.h"
#include "links/LogLineParser.h"
#include "system/XrayService.h"

LogFeed::LogFeed(XrayService* core, QObject* parent) : QAbstractListModel(parent), m_core(core)
{
    if (m_core) {
        // Direct: runs on whichever thread appended the line, and only counts.
        connect(
            m_core, &XrayService::LogReceived, this, [this] { onLogReceived(); }, Qt::DirectConnection);
        connect(m_core, &XrayService::RunningChanged, this, &LogFeed::updateRunning, Qt::QueuedConnection);
        // Read after connecting, so a change in between still arrives as a queued call.
        m_running = m_core->IsRunning();
    }
    renderLog(false);
    m_timer.setInterval(FlushIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LogFeed::flush);
    m_timer.start();
}

LogFeed::~LogFeed()
{
    m_timer.stop();
    if (m_core)
        disconnect(m_core, nullptr, this, nullptr);
}

int LogFeed::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_snapshot.size());
}

QVariant LogFeed::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_snapshot.size())
        return {};
    const QString& line = m_snapshot.at(index.row());
    const int t = LogLineParser::TimestampLength(line);
    switch (role) {
    case TimestampRole:
        return line.left(t);
    case RestRole:
        return line.mid(t);
    case TimestampMarkupRole:
        return line.left(t).toHtmlEscaped();
    case RestMarkupRole:
        return line.mid(t).toHtmlEscaped();
    case TextRole:
    case Qt::DisplayRole:
        return line;
    default:
        return {};
    }
}

QHash<int, QByteArray> LogFeed::roleNames() const
{
    return {{TimestampRole, "timestamp"},
            {RestRole, "rest"},
            {TextRole, "text"},
            {TimestampMarkupRole, "timestampMarkup"},
            {RestMarkupRole, "restMarkup"}};
}

void LogFeed::onLogReceived()
{
    // Counted before the flag is released, so a flush that sees the flag also sees this line's
    // count.
    m_pending.fetch_add(1, std::memory_order_relaxed);
    m_dirty.store(true, std::memory_order_release);
}

void LogFeed::updateRunning()
{
    const bool running = m_core && m_core->IsRunning();
    if (running != m_running) {
        m_running = running;
        emit runningChanged();
    }
}

void LogFeed::renderLog(bool reset)
{
    const QStringList current = m_core ? m_core->GetLogBuffer() : QStringList();
    const int previous = int(m_snapshot.size());
    // Snapshot a, b, c against buffer b, c, d gives overlap 2: row 0 is removed and d is inserted
    // as row 2. A reset forces overlap 0, so every old row goes and the whole buffer is inserted.
    const int overlap = reset ? 0 : LogRender::FindSuffixPrefixOverlap(m_snapshot, current);
    const int removed = previous - overlap;
    if (removed > 0) {
        beginRemoveRows({}, 0, removed - 1);
        m_snapshot.erase(m_snapshot.begin(), m_snapshot.begin() + removed);
        endRemoveRows();
    }
    if (current.size() > overlap) {
        beginInsertRows({}, int(m_snapshot.size()), int(current.size()) - 1);
        m_snapshot = current;
        endInsertRows();
    } else {
        m_snapshot = current;
    }
    // A full buffer that swaps old lines for as many new ones changes rows but not the count.
    if (int(m_snapshot.size()) != previous)
        emit lineCountChanged();
}

bool LogFeed::flush()
{
    // Cleared before the buffer is copied: a line that arrives during the render sets the flag
    // again and is handled at the next tick.
    if (!m_dirty.exchange(false, std::memory_order_acq_rel))
        return false;
    const int before = int(m_snapshot.size());
    const int pending = m_pending.exchange(0, std::memory_order_acq_rel);
    renderLog(false);
    emit flushed(before, int(m_snapshot.size()), pending);
    return true;
}

QString LogFeed::allText() const
{
    return m_core ? m_core->GetLogBuffer().join(u'\n') : QString();
}

void LogFeed::clear()
{
    if (m_core)
        m_core->ClearLogBuffer();
    renderLog(false);
}

double LogFeed::keepPlaceOffset(double oldOffset, double oldExtentHeight, int linesBefore, int linesAfter, int pending) const
{
    // Real offsets are clamped to 0 or more, so -1 cannot be mistaken for one.
    return LogRender::KeepPlaceOffset(oldOffset, oldExtentHeight, linesBefore, linesAfter, pending).value_or(-1.0);
}
