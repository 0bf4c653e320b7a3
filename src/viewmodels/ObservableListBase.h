#pragma once

#include "viewmodels/ListChange.h"

#include <QObject>
#include <QVariant>

struct QMetaObject;

// The type-free face of ObservableList<T>: its notifications and what the list
// model adapter reads of its items.
class ObservableListBase : public QObject
{
    Q_OBJECT

public:
    explicit ObservableListBase(QObject* parent = nullptr);
    ~ObservableListBase() override;

    virtual int count() const = 0;
    // The meta-object whose properties describe an item (a QObject class or a
    // Q_GADGET value); null for items without one.
    virtual const QMetaObject* itemMetaObject() const = 0;
    // The item when it is a QObject (held by pointer); null otherwise.
    virtual QObject* objectAt(int index) const = 0;
    // The item when it is a Q_GADGET value; null otherwise.
    virtual const void* gadgetAt(int index) const = 0;
    // The item itself as a variant (the QObject pointer for object items).
    virtual QVariant variantAt(int index) const = 0;

signals:
    // Before the content changes (the list still holds its old items).
    void aboutToChange(const ListChange& change);
    // After the content changed.
    void changed(const ListChange& change);
};
