#pragma once

#include <QQuickItem>
#include <QString>

namespace TestSupport {

// The first item with the given object name at or below root, depth first. It walks
// the item tree: delegates of views and repeaters hang there, not in the object tree.
inline QQuickItem* FindItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = FindItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace TestSupport
