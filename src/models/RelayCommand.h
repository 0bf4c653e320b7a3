#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

// A synchronous command: an action plus an optional can-execute test. Commands are
// created by their owner on first use and kept for the owner's life.
class RelayCommand : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void()>;
    using ParameterAction = std::function<void(const QVariant&)>;
    using Predicate = std::function<bool()>;
    using ParameterPredicate = std::function<bool(const QVariant&)>;

    explicit RelayCommand(Action execute, Predicate canExecute = {}, QObject* parent = nullptr);
    explicit RelayCommand(ParameterAction execute, ParameterPredicate canExecute = {}, QObject* parent = nullptr);
    ~RelayCommand() override;

    // True when no test was given.
    bool CanExecute(const QVariant& parameter = {}) const;
    // Runs the action; does nothing when CanExecute is false.
    void Execute(const QVariant& parameter = {});
    // Tells listeners to query CanExecute again.
    void NotifyCanExecuteChanged();

signals:
    void CanExecuteChanged();

private:
    ParameterAction m_execute;
    ParameterPredicate m_canExecute;
};
