#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the event loop in order (exit code 0) when the session ends or someone
// asks the program to stop: SIGTERM, SIGHUP and SIGINT. The handler only
// writes a byte to a socket pair; the quit happens on the UI thread.
class QuitOnSignal : public QObject
{
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    void onSignal();

    QSocketNotifier* m_notifier = nullptr;
};
