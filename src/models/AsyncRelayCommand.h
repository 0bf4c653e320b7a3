#pragma once

#include <QObject>
#include <QVariant>

#include <QCoroTask>

#include <functional>

// An asynchronous command over a coroutine factory. While one execution runs the
// command reports that it cannot execute (IsRunning is true), so a button bound to
// it cannot start a second run.
//
// Views call Execute and CanExecute directly; a binding that enables a control
// reads canExecute, which follows every CanExecuteChanged (the start and end of a
// run included).
class AsyncRelayCommand : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canExecute READ canExecuteWithoutParameter NOTIFY CanExecuteChanged)
    Q_PROPERTY(bool IsRunning READ IsRunning NOTIFY IsRunningChanged)

public:
    using Factory = std::function<QCoro::Task<void>()>;
    using ParameterFactory = std::function<QCoro::Task<void>(const QVariant&)>;
    using Predicate = std::function<bool()>;
    using ParameterPredicate = std::function<bool(const QVariant&)>;

    explicit AsyncRelayCommand(Factory execute, Predicate canExecute = {}, QObject* parent = nullptr);
    explicit AsyncRelayCommand(ParameterFactory execute, ParameterPredicate canExecute = {}, QObject* parent = nullptr);
    ~AsyncRelayCommand() override;

    // False while an execution runs; otherwise the test's answer (true without a test).
    Q_INVOKABLE bool CanExecute(const QVariant& parameter = {}) const;
    // Starts an execution without waiting for it (the way a bound button runs it).
    // An exception of the coroutine is caught and logged: it never reaches the event loop.
    Q_INVOKABLE void Execute(const QVariant& parameter = {});
    // Runs one execution and completes with it; an exception passes to the awaiter.
    // Does nothing when CanExecute is false.
    QCoro::Task<void> ExecuteAsync(const QVariant& parameter = {});
    bool IsRunning() const { return m_running; }
    void NotifyCanExecuteChanged();

signals:
    void CanExecuteChanged();
    void IsRunningChanged();

private:
    bool canExecuteWithoutParameter() const { return CanExecute(); }
    void SetRunning(bool running);

    ParameterFactory m_execute;
    ParameterPredicate m_canExecute;
    bool m_running = false;
};
