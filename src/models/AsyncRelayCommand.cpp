#include "models/AsyncRelayCommand.h"

#include "models/ModelsLog.h"

#include <QPointer>

#include <exception>

AsyncRelayCommand::AsyncRelayCommand(Factory execute, Predicate canExecute, QObject* parent) : QObject(parent)
{
    if (execute)
        m_execute = [execute = std::move(execute)](const QVariant&) { return execute(); };
    if (canExecute)
        m_canExecute = [canExecute = std::move(canExecute)](const QVariant&) { return canExecute(); };
}

AsyncRelayCommand::AsyncRelayCommand(ParameterFactory execute, ParameterPredicate canExecute, QObject* parent)
    : QObject(parent)
    , m_execute(std::move(execute))
    , m_canExecute(std::move(canExecute))
{}

AsyncRelayCommand::~AsyncRelayCommand() = default;

bool AsyncRelayCommand::CanExecute(const QVariant& parameter) const
{
    if (m_running)
        return false;
    return !m_canExecute || m_canExecute(parameter);
}

void AsyncRelayCommand::NotifyCanExecuteChanged()
{
    emit CanExecuteChanged();
}

void AsyncRelayCommand::SetRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    emit IsRunningChanged();
    emit CanExecuteChanged();
}

QCoro::Task<void> AsyncRelayCommand::ExecuteAsync(const QVariant& parameter)
{
    if (!CanExecute(parameter) || !m_execute)
        co_return;
    // The factory may outlive the command (its owner may go away while it runs), so
    // the command is only touched again when it still exists.
    QPointer<AsyncRelayCommand> self(this);
    ParameterFactory factory = m_execute;
    const QVariant argument = parameter; // the caller's value may not outlive the first wait
    SetRunning(true);
    std::exception_ptr failure;
    try {
        co_await factory(argument);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->SetRunning(false);
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

QCoro::Task<void> RunDetached(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qCWarning(lcModels) << "Command failed:" << e.what();
    } catch (...) {
        qCWarning(lcModels) << "Command failed with an unknown error";
    }
}

} // namespace

void AsyncRelayCommand::Execute(const QVariant& parameter)
{
    // The task runs on by itself; its failures end in the log above.
    RunDetached(ExecuteAsync(parameter));
}
