/*
 * Holds an action and its test as callables that take a parameter, and asks the test again on each
 * Execute.
 */
#include "models/RelayCommand.h"

RelayCommand::RelayCommand(Action execute, Predicate canExecute, QObject* parent) : QObject(parent)
{
    // An empty callable must stay empty: a wrapper around it would count as set, so Execute or
    // CanExecute would call it and throw std::bad_function_call.
    if (execute)
        m_execute = [execute = std::move(execute)](const QVariant&) { execute(); };
    if (canExecute)
        m_canExecute = [canExecute = std::move(canExecute)](const QVariant&) { return canExecute(); };
}

RelayCommand::RelayCommand(ParameterAction execute, ParameterPredicate canExecute, QObject* parent)
    : QObject(parent)
    , m_execute(std::move(execute))
    , m_canExecute(std::move(canExecute))
{}

RelayCommand::~RelayCommand() = default;

bool RelayCommand::CanExecute(const QVariant& parameter) const
{
    return !m_canExecute || m_canExecute(parameter);
}

void RelayCommand::Execute(const QVariant& parameter)
{
    if (!CanExecute(parameter) || !m_execute)
        return;
    m_execute(parameter);
}

void RelayCommand::NotifyCanExecuteChanged()
{
    emit CanExecuteChanged();
}
