#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

// A synchronous command: an action plus an optional can-execute test. Commands are
// created by their owner on first use and kept for the owner's life.
//
// Views call Execute and CanExecute directly; a binding that enables a control
// reads canExecute, which follows every CanExecuteChanged.
class RelayCommand : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canExecute READ canExecuteWithoutParameter NOTIFY CanExecuteChanged)

public:
    using Action = std::function<void()>;
    using ParameterAction = std::function<void(const QVariant&)>;
    using Predicate = std::function<bool()>;
    using ParameterPredicate = std::function<bool(const QVariant&)>;

    explicit RelayCommand(Action execute, Predicate canExecute = {}, QObject* parent = nullptr);
    explicit RelayCommand(ParameterAction execute, ParameterPredicate canExecute = {}, QObject* parent = nullptr);
    ~RelayCommand() override;

    // True when no test was given.
    Q_INVOKABLE bool CanExecute(const QVariant& parameter = {}) const;
    // Runs the action; does nothing when CanExecute is false.
    Q_INVOKABLE void Execute(const QVariant& parameter = {});
    // Tells listeners to query CanExecute again.
    void NotifyCanExecuteChanged();

signals:
    void CanExecuteChanged();

private:
    bool canExecuteWithoutParameter() const { return CanExecute(); }

    ParameterAction m_execute;
    ParameterPredicate m_canExecute;
};
