#pragma once

#include "viewmodels/ObservableListBase.h"

#include <QList>
#include <QMetaType>
#include <QVariant>

#include <memory>
#include <type_traits>
#include <utility>

namespace ObservableListDetail {

template <class T>
struct ObjectItem
{
    static constexpr bool value = false;
};
template <class X>
struct ObjectItem<std::shared_ptr<X>>
{
    static constexpr bool value = std::is_base_of_v<QObject, X>;
    using Class = X;
    static X* get(const std::shared_ptr<X>& p) { return p.get(); }
};
template <class X>
struct ObjectItem<X*>
{
    static constexpr bool value = std::is_base_of_v<QObject, X>;
    using Class = X;
    static X* get(X* p) { return p; }
};

template <class T>
concept Gadget = requires
{
    typename T::QtGadgetHelper;
};

} // namespace ObservableListDetail

// A list that tells its listeners about every change: added, removed, replaced,
// moved and reset, each with an "about to" notification before and one after
// (ObservableListBase). Items are usually shared pointers to observable records,
// compared by identity; Q_GADGET values work too.
//
// Changes of many items at once are one notification each where the change is one
// block (append of a list, reset); removeIf reports one removal per contiguous run
// and falls back to one reset when the runs are many.
template <class T>
class ObservableList : public ObservableListBase
{
public:
    using value_type = T;
    using const_iterator = typename QList<T>::const_iterator;

    explicit ObservableList(QObject* parent = nullptr) : ObservableListBase(parent) {}

    const QList<T>& items() const { return m_items; }
    int count() const override { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const T& at(int index) const { return m_items.at(index); }
    const T& operator[](int index) const { return m_items.at(index); }
    const T& first() const { return m_items.first(); }
    const T& last() const { return m_items.last(); }
    int indexOf(const T& item, int from = 0) const { return int(m_items.indexOf(item, from)); }
    bool contains(const T& item) const { return m_items.contains(item); }
    const_iterator begin() const { return m_items.cbegin(); }
    const_iterator end() const { return m_items.cend(); }

    void append(T item) { insert(count(), std::move(item)); }

    void append(const QList<T>& items) { append(QList<T>(items)); }

    // An empty list takes the given one whole, without a copy of each item.
    void append(QList<T>&& items)
    {
        if (items.isEmpty())
            return;
        const ListChange change{ListChange::Action::Add, count(), int(items.size()), 0};
        emit aboutToChange(change);
        if (m_items.isEmpty())
            m_items = std::move(items);
        else
            m_items.append(std::move(items));
        emit changed(change);
    }

    void insert(int index, T item)
    {
        const ListChange change{ListChange::Action::Add, index, 1, 0};
        emit aboutToChange(change);
        m_items.insert(index, std::move(item));
        emit changed(change);
    }

    void removeAt(int index)
    {
        const ListChange change{ListChange::Action::Remove, index, 1, 0};
        emit aboutToChange(change);
        // The removed item lives until the listeners have heard of it.
        T removed = m_items.takeAt(index);
        emit changed(change);
    }

    bool removeOne(const T& item)
    {
        const int index = indexOf(item);
        if (index < 0)
            return false;
        removeAt(index);
        return true;
    }

    // Removes every item the predicate accepts; returns how many.
    template <class Predicate>
    int removeIf(Predicate accept)
    {
        QList<std::pair<int, int>> runs; // (first, count), in list order
        int removed = 0;
        for (int i = 0; i < count(); ++i) {
            if (!accept(m_items.at(i)))
                continue;
            ++removed;
            if (!runs.isEmpty() && runs.last().first + runs.last().second == i)
                ++runs.last().second;
            else
                runs.append({i, 1});
        }
        if (runs.isEmpty())
            return 0;
        if (runs.size() > kMaxRemovalRuns) {
            QList<T> kept;
            kept.reserve(count() - removed);
            for (const T& item : std::as_const(m_items)) {
                if (!accept(item))
                    kept.append(item);
            }
            reset(std::move(kept));
            return removed;
        }
        // From the back, so the indexes of the runs still to come stay right.
        for (qsizetype r = runs.size() - 1; r >= 0; --r) {
            const ListChange change{ListChange::Action::Remove, runs[r].first, runs[r].second, 0};
            emit aboutToChange(change);
            QList<T> gone = m_items.mid(change.index, change.count);
            m_items.remove(change.index, change.count);
            emit changed(change);
        }
        return removed;
    }

    void replace(int index, T item)
    {
        const ListChange change{ListChange::Action::Replace, index, 1, 0};
        emit aboutToChange(change);
        T old = std::exchange(m_items[index], std::move(item));
        emit changed(change);
    }

    // Moves the item at `from` so that it ends up at index `to`.
    void move(int from, int to)
    {
        if (from == to)
            return;
        const ListChange change{ListChange::Action::Move, from, 1, to};
        emit aboutToChange(change);
        m_items.move(from, to);
        emit changed(change);
    }

    void clear() { reset({}); }

    // Replaces the whole content with one notification.
    void reset(QList<T> items)
    {
        if (items.isEmpty() && m_items.isEmpty())
            return;
        const ListChange change{ListChange::Action::Reset, 0, int(items.size()), 0};
        emit aboutToChange(change);
        QList<T> old = std::exchange(m_items, std::move(items));
        emit changed(change);
    }

    const QMetaObject* itemMetaObject() const override
    {
        if constexpr (ObservableListDetail::ObjectItem<T>::value)
            return &ObservableListDetail::ObjectItem<T>::Class::staticMetaObject;
        else if constexpr (ObservableListDetail::Gadget<T>)
            return &T::staticMetaObject;
        else
            return nullptr;
    }

    QObject* objectAt(int index) const override
    {
        if constexpr (ObservableListDetail::ObjectItem<T>::value)
            return ObservableListDetail::ObjectItem<T>::get(m_items.at(index));
        else
            return nullptr;
    }

    const void* gadgetAt(int index) const override
    {
        if constexpr (ObservableListDetail::Gadget<T>)
            return &m_items.at(index);
        else
            return nullptr;
    }

    QVariant variantAt(int index) const override
    {
        if constexpr (ObservableListDetail::ObjectItem<T>::value)
            return QVariant::fromValue(static_cast<QObject*>(objectAt(index)));
        else if constexpr (requires { QVariant::fromValue(m_items.at(index)); })
            return QVariant::fromValue(m_items.at(index));
        else
            return QVariant();
    }

private:
    static constexpr qsizetype kMaxRemovalRuns = 16;
    QList<T> m_items;
};
