#pragma once

#include <QObject>
#include <QString>

#include <functional>

class IClipboard;

// The share-link dialog: the link in a read-only box and a copy button that
// confirms each copy with a check mark for a moment.
class ShareLinkForm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString serverName READ ServerName CONSTANT)
    Q_PROPERTY(QString link READ Link CONSTANT)
    Q_PROPERTY(bool showingCheck READ IsShowingCheck NOTIFY showingCheckChanged)

public:
    static constexpr int CheckDurationMs = 1500;
    // Runs a job after a delay; the default uses a timer owned by the form.
    using Scheduler = std::function<void(int delayMs, std::function<void()> job)>;

    ShareLinkForm(QString serverName, QString link, IClipboard& clipboard, Scheduler scheduler = {}, QObject* parent = nullptr);

    QString ServerName() const { return m_serverName; }
    QString Link() const { return m_link; }
    bool IsShowingCheck() const { return m_showingCheck; }

    // Puts the link on the clipboard and shows the check mark. Every copy starts
    // its own wait, and the end of each wait brings the copy glyph back, whatever
    // copies came in between.
    Q_INVOKABLE void Copy();

signals:
    void showingCheckChanged();

private:
    void SetShowingCheck(bool showing);

    QString m_serverName;
    QString m_link;
    IClipboard& m_clipboard;
    Scheduler m_scheduler;
    bool m_showingCheck = false;
};
