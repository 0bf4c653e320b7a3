#pragma once

#include <QObject>
#include <QString>

// Turns a QML dialog's `closedWith` signal (or its destruction) into one C++ signal
// a coroutine can await.
class DialogWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isFinished() const { return m_finished; }

public slots:
    void finish(int button) { finishWithText(button, QString()); }
    void finishWithText(int button, const QString& text)
    {
        if (m_finished)
            return;
        m_finished = true;
        emit finished(button, text);
    }

signals:
    void finished(int button, const QString& text);

private:
    bool m_finished = false;
};
