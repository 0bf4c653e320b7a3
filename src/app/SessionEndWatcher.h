#pragma once

#include <QObject>

class QSocketNotifier;

// The end of the user's session, as this desktop announces it: the session
// manager's log-out (commitDataRequest), SIGTERM (shutdown, restart, a
// service manager stopping us), SIGINT (Ctrl+C in the terminal that started
// us; it ends the program as SIGTERM does) and SIGHUP (the session's terminal
// or seat went away). Signals reach the event loop through a self-pipe, so nothing
// runs inside the signal handler but one write.
class SessionEndWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SessionEndWatcher(QObject* parent = nullptr);
    ~SessionEndWatcher() override;

    // Flags in the lifecycle log's end-session form (EndSession::Logoff, or 0).
    static quint64 FlagsForSignal(int signalNumber);

signals:
    void sessionEnding(quint64 flags);

private:
    void onSignalPipe();

    QSocketNotifier* m_notifier = nullptr;
    bool m_handlesInterrupt = false;
};
