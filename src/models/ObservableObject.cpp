/*
 * Turns the name of a property into two announcements: the by-name signal, then the property's own
 * NOTIFY signal, found through the meta-object. The group forms repeat the single form for each
 * name in order. Lookup tables are built once per class under one lock, and each object then keeps
 * a pointer to the table it found.
 */
#include "models/ObservableObject.h"

#include "models/AsyncRelayCommand.h"
#include "models/RelayCommand.h"

#include <QHash>
#include <QMetaMethod>
#include <QMetaProperty>

#include <memory>
#include <mutex>
#include <unordered_map>

// Property name -> absolute method index of its NOTIFY signal, for one class.
struct ObservableObject::NotifyTable
{
    QHash<QString, int> signalIndex;
};

ObservableObject::PropertyNames::PropertyNames(const char* name, std::initializer_list<const char*> dependents)
{
    m_all.reserve(qsizetype(dependents.size()) + 1);
    m_all.append(QString::fromLatin1(name));
    for (const char* d : dependents)
        m_all.append(QString::fromLatin1(d));
}

ObservableObject::ObservableObject(QObject* parent) : QObject(parent)
{}

ObservableObject::~ObservableObject() = default;

void ObservableObject::RequeryCommands(std::initializer_list<QObject*> commands)
{
    for (QObject* command : commands) {
        // Null and objects of other types fail both casts and are passed over.
        if (auto* relay = qobject_cast<RelayCommand*>(command))
            relay->NotifyCanExecuteChanged();
        else if (auto* async = qobject_cast<AsyncRelayCommand*>(command))
            async->NotifyCanExecuteChanged();
    }
}

void ObservableObject::OnPropertyChanging(const QString& propertyName)
{
    if (signalsBlocked())
        return;
    emit propertyChanging(propertyName);
}

void ObservableObject::OnPropertyChanged(const QString& propertyName)
{
    // An object whose signals are blocked (a copy being filled, say) announces nothing.
    if (signalsBlocked())
        return;
    emit propertyChanged(propertyName);
    emitNotifySignal(propertyName);
}

void ObservableObject::OnPropertiesChanging(const PropertyNames& names)
{
    for (const QString& name : names.all())
        OnPropertyChanging(name);
}

void ObservableObject::OnPropertiesChanged(const PropertyNames& names)
{
    for (const QString& name : names.all())
        OnPropertyChanged(name);
}

void ObservableObject::emitNotifySignal(const QString& propertyName)
{
    // metaObject() is virtual and names the finished class only once construction is over. The
    // table found first is kept for the object's life, so the first announcement belongs after
    // construction.
    const QMetaObject* meta = metaObject();
    if (!m_notifyTable) {
        static std::mutex lock;
        static std::unordered_map<const QMetaObject*, std::unique_ptr<NotifyTable>> tables;
        // The lock covers lookup and filling, so no thread gets a half-filled table. Tables are
        // not changed or erased afterwards, which lets m_notifyTable be used without the lock.
        std::lock_guard guard(lock);
        std::unique_ptr<NotifyTable>& table = tables[meta];
        if (!table) {
            table = std::make_unique<NotifyTable>();
            for (int i = 0; i < meta->propertyCount(); ++i) {
                const QMetaProperty property = meta->property(i);
                // The invoke below passes no arguments, so signals that take some are left out.
                if (property.hasNotifySignal() && property.notifySignal().parameterCount() == 0)
                    table->signalIndex.insert(QString::fromLatin1(property.name()), property.notifySignalIndex());
            }
        }
        m_notifyTable = table.get();
    }
    const auto it = m_notifyTable->signalIndex.constFind(propertyName);
    if (it == m_notifyTable->signalIndex.constEnd())
        return;
    const QMetaMethod signal = meta->method(*it);
    if (isSignalConnected(signal))
        signal.invoke(this, Qt::DirectConnection);
}
