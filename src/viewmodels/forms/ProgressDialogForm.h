#pragma once

#include "system/ProgressDialogUpdate.h"
#include "viewmodels/IDialogService.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

// The progress dialog's logic, which its view drives: the work runs on the thread
// pool with a cancellation token, its reports arrive on the UI thread, the dialog
// closes itself when the work ends, and a close by the user cancels the work.
//
// The view binds the three properties, calls NotifyOpened() and NotifyClosed()
// when its dialog opened and closed (whoever closed it), and closes the dialog
// on closeRequested().
class ProgressDialogForm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString message READ Message NOTIFY reportChanged)
    Q_PROPERTY(bool indeterminate READ IsIndeterminate NOTIFY reportChanged)
    Q_PROPERTY(double value READ Value NOTIFY reportChanged)

public:
    static constexpr double Minimum = 0;
    static constexpr double Maximum = 100;

    explicit ProgressDialogForm(QObject* parent = nullptr);
    ~ProgressDialogForm() override;

    QString Message() const { return m_message; }
    bool IsIndeterminate() const { return m_indeterminate; }
    // The bar's value while determinate.
    double Value() const { return m_value; }

    // One report: the message, and the bar determinate at the percent brought
    // into 0..100, or indeterminate when no percent is known.
    void ApplyReport(const ProgressDialogUpdate& update);

    // Runs the work and waits until the dialog closed and the work ended. Fails
    // with the work's own failure; after a close by the user it fails with
    // OperationCanceledError, even when the work ignored the token and completed.
    // Call once, on the UI thread.
    QCoro::Task<void> RunAsync(IDialogService::ProgressWork work);

    bool IsWorkFinished() const { return m_workFinished->load(std::memory_order_acquire); }
    bool IsOpen() const { return m_open; }

    Q_INVOKABLE void NotifyOpened();
    Q_INVOKABLE void NotifyClosed();

signals:
    void reportChanged();
    // The view closes its dialog (harmless when it is not open yet: NotifyOpened
    // asks again).
    void closeRequested();
    void closed();

private:
    QString m_message;
    bool m_indeterminate = true;
    double m_value = Minimum;
    bool m_open = false;
    bool m_closed = false;
    std::shared_ptr<std::atomic<bool>> m_workFinished;
};
