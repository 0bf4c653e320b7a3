#pragma once

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QSet>
#include <QString>

namespace TestSupport {

namespace detail {
// Delegates hang in the item tree only, the rest in the object tree too.
inline void CollectVisibleNamed(QObject* object, const QString& name, QList<QQuickItem*>& found, QSet<QObject*>& seen)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && object->objectName() == name && item->isVisible())
        found << item;
    for (QObject* child : object->children())
        CollectVisibleNamed(child, name, found, seen);
    if (item) {
        for (QQuickItem* child : item->childItems())
            CollectVisibleNamed(child, name, found, seen);
    }
}
} // namespace detail

// The visible items below root with the given object name, in tree order.
inline QList<QQuickItem*> VisibleNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    QSet<QObject*> seen;
    detail::CollectVisibleNamed(root, name, found, seen);
    return found;
}

} // namespace TestSupport
