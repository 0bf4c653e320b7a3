#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <initializer_list>
#include <type_traits>
#include <utility>

// Base of every observable record and view model: announces "changing" before and
// "changed" after a property takes a new value, by property name, so that views
// can refresh exactly what they show. The by-name announcements are the contract
// that handlers switch on.
//
// For QML, a subclass also declares each property as a Q_PROPERTY with a NOTIFY
// signal that takes no arguments; the base emits that signal whenever the name of
// the property is announced as changed, so no property is wired twice. The signal
// is found once per class through the meta-object, and only emitted when something
// is connected to it.
class ObservableObject : public QObject
{
    Q_OBJECT

public:
    explicit ObservableObject(QObject* parent = nullptr);
    ~ObservableObject() override;

    // A stored property's name and the computed properties announced with it, in
    // their declared order. Meant to be built once (a static) per property.
    class PropertyNames
    {
    public:
        explicit PropertyNames(const char* name, std::initializer_list<const char*> dependents = {});
        const QList<QString>& all() const { return m_all; }

    private:
        QList<QString> m_all;
    };

    // Announces a change of a property whose value did not change itself but
    // whose shown form may have (a colour that follows a shared store, say).
    void RaisePropertyChanged(const QString& propertyName) { OnPropertyChanged(propertyName); }

    // Asks each command (RelayCommand or AsyncRelayCommand; null ones are skipped)
    // to re-query whether it can execute.
    static void RequeryCommands(std::initializer_list<QObject*> commands);

signals:
    void propertyChanging(const QString& propertyName);
    void propertyChanged(const QString& propertyName);

protected:
    void OnPropertyChanging(const QString& propertyName);
    // Announces the name, then emits the NOTIFY signal of the Q_PROPERTY of that
    // name when there is one.
    void OnPropertyChanged(const QString& propertyName);
    void OnPropertiesChanging(const PropertyNames& names);
    void OnPropertiesChanged(const PropertyNames& names);

    // Assigns when the value differs (operator==: texts ordinally, pointers by
    // identity), announcing the name around the assignment. Returns whether the
    // field changed.
    template <class T, class U>
    bool SetProperty(T& field, U&& value, const QString& propertyName)
    {
        if (field == value)
            return false;
        OnPropertyChanging(propertyName);
        field = std::forward<U>(value);
        OnPropertyChanged(propertyName);
        return true;
    }

    // The full setter convention: compare and stop when equal; "changing" for the
    // property then each dependent in order; store; the property's change hook;
    // "changed" for the property then each dependent; then re-query the commands
    // that depend on it. Hook and requery are callables, or nullptr for none.
    template <class T, class U, class Hook = std::nullptr_t, class Requery = std::nullptr_t>
    bool SetProperty(T& field, U&& value, const PropertyNames& names, Hook&& hook = nullptr, Requery&& requery = nullptr)
    {
        if (field == value)
            return false;
        OnPropertiesChanging(names);
        field = std::forward<U>(value);
        if constexpr (!std::is_null_pointer_v<std::remove_cvref_t<Hook>>)
            hook();
        OnPropertiesChanged(names);
        if constexpr (!std::is_null_pointer_v<std::remove_cvref_t<Requery>>)
            requery();
        return true;
    }

private:
    struct NotifyTable;
    void emitNotifySignal(const QString& propertyName);

    const NotifyTable* m_notifyTable = nullptr;
};
