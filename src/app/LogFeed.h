#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>

class XrayService;

// The log window's line model over the core runner's ring. Lines are only
// counted as they arrive (on the core's reader threads); a 100 ms timer on the
// UI thread renders what changed: lines that left the ring are removed from
// the top and new ones appended, found by the longest suffix/prefix overlap
// with the last rendered snapshot. Each row carries its timestamp apart from
// the rest of the line.
class LogFeed : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the log window")
    Q_PROPERTY(int lineCount READ lineCount NOTIFY lineCountChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    static constexpr int FlushIntervalMs = 100;

    enum Roles
    {
        TimestampRole = Qt::UserRole + 1,
        RestRole,
        TextRole,
        // The two parts escaped for styled text, so that log content is only ever shown as text.
        TimestampMarkupRole,
        RestMarkupRole,
    };

    explicit LogFeed(XrayService* core, QObject* parent = nullptr);
    ~LogFeed() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int lineCount() const { return int(m_snapshot.size()); }
    bool running() const { return m_running; }

    // Renders the ring now; `reset` rebuilds every row.
    Q_INVOKABLE void renderLog(bool reset = false);
    // The whole ring, lines joined by "\n".
    Q_INVOKABLE QString allText() const;
    // Empties the core runner's ring itself, then the view.
    Q_INVOKABLE void clear();
    // The scroll correction of a flush (see LogRender::KeepPlaceOffset); -1 for
    // "leave the scroller alone".
    Q_INVOKABLE double keepPlaceOffset(double oldOffset, double oldExtentHeight, int linesBefore, int linesAfter, int pending) const;

    // The timer's work, public for tests: returns whether anything was rendered.
    bool flush();

signals:
    void lineCountChanged();
    void runningChanged();
    // After a flush rendered: the figures the scroll correction needs.
    void flushed(int linesBefore, int linesAfter, int pending);

private:
    void onLogReceived();
    void updateRunning();

    QPointer<XrayService> m_core;
    QStringList m_snapshot;
    std::atomic<int> m_pending{0};
    std::atomic<bool> m_dirty{false};
    bool m_running = false;
    QTimer m_timer;
};
