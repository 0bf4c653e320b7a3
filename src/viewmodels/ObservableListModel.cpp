/*
 * Turns an observable list's change signals into the row signals of a Qt item model and serves
 * item properties as roles, read through the meta-object. The constructor builds the role tables
 * and connects the list; an about-to signal opens a row change and the changed signal closes it.
 * Reading a QObject item through data() puts it in the watch table, which onItemPropertyChanged
 * later uses to find the row to refresh. Items must therefore leave that table as they leave the
 * list.
 */
#include "viewmodels/ObservableListModel.h"

#include "models/ObservableObject.h"
#include "viewmodels/ObservableListBase.h"

#include <QMetaProperty>

ObservableListModel::ObservableListModel(ObservableListBase* list, QObject* parent)
    : QAbstractListModel(parent)
    , m_list(list)
    , m_itemMeta(list ? list->itemMetaObject() : nullptr)
{
    m_roleNames.insert(ItemRole, QByteArrayLiteral("item"));
    if (m_itemMeta) {
        // A QObject's own "objectName" is no part of a record.
        m_firstProperty = m_itemMeta->inherits(&QObject::staticMetaObject) ? QObject::staticMetaObject.propertyCount() : 0;
        // Roles follow ItemRole without gaps: for a QObject class with one inherited property to
        // skip, property 1 becomes ItemRole + 1; for a gadget, property 0 does. data() undoes this
        // sum, so the two must change together.
        for (int i = m_firstProperty; i < m_itemMeta->propertyCount(); ++i) {
            const int role = ItemRole + 1 + (i - m_firstProperty);
            const QByteArray name = m_itemMeta->property(i).name();
            m_roleNames.insert(role, name);
            m_roleByName.insert(QString::fromLatin1(name), role);
        }
    }
    if (list) {
        connect(list, &ObservableListBase::aboutToChange, this, &ObservableListModel::onAboutToChange);
        connect(list, &ObservableListBase::changed, this, &ObservableListModel::onChanged);
        // The QPointer m_list is already null when destroyed is emitted, so after this reset
        // rowCount() gives 0 and no item is asked for.
        connect(list, &QObject::destroyed, this, [this]() {
            beginResetModel();
            unwatchAll();
            endResetModel();
        });
    }
}

ObservableListModel::~ObservableListModel()
{
    unwatchAll();
}

int ObservableListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_list)
        return 0;
    return m_list->count();
}

QHash<int, QByteArray> ObservableListModel::roleNames() const
{
    return m_roleNames;
}

int ObservableListModel::roleOf(const QString& propertyName) const
{
    return m_roleByName.value(propertyName, -1);
}

QVariant ObservableListModel::data(const QModelIndex& index, int role) const
{
    if (!m_list || !index.isValid() || index.row() >= m_list->count())
        return QVariant();
    const int row = index.row();
    if (QObject* object = m_list->objectAt(row)) {
        watch(object, row);
        if (role == ItemRole)
            return QVariant::fromValue(object);
        // With m_firstProperty 1, role ItemRole + 3 gives property 3. The next check turns away
        // roles at or below ItemRole, such as Qt::DisplayRole.
        const int property = m_firstProperty + (role - ItemRole - 1);
        if (role <= ItemRole || property >= m_itemMeta->propertyCount())
            return QVariant();
        return m_itemMeta->property(property).read(object);
    }
    // Gadgets, plain values and null object pointers come here.
    if (role == ItemRole)
        return m_list->variantAt(row);
    const void* gadget = m_list->gadgetAt(row);
    const int property = m_firstProperty + (role - ItemRole - 1);
    if (!gadget || role <= ItemRole || property >= m_itemMeta->propertyCount())
        return QVariant();
    return m_itemMeta->property(property).readOnGadget(gadget);
}

void ObservableListModel::watch(QObject* item, int row) const
{
    auto it = m_watched.find(item);
    if (it != m_watched.end()) {
        if (it->item == item) {
            // A repeated read only renews the hint; connecting again would announce a change
            // twice.
            it->rowHint = row;
            return;
        }
        disconnect(it->connection); // the watched item is gone; this is another one
        m_watched.erase(it);
    }
    Watch w;
    w.item = item;
    w.rowHint = row;
    if (auto* observable = qobject_cast<ObservableObject*>(item)) {
        // data() is const and so is this method, but the slot is called on a non-const model.
        auto* self = const_cast<ObservableListModel*>(this);
        w.connection = connect(observable, &ObservableObject::propertyChanged, self,
                               [self, item](const QString& name) { self->onItemPropertyChanged(item, name); });
    }
    m_watched.insert(item, w);
}

void ObservableListModel::unwatch(QObject* item) const
{
    const auto it = m_watched.find(item);
    if (it == m_watched.end())
        return;
    disconnect(it->connection);
    m_watched.erase(it);
}

void ObservableListModel::unwatchAll() const
{
    for (const Watch& w : std::as_const(m_watched))
        disconnect(w.connection);
    m_watched.clear();
}

void ObservableListModel::unwatchDeparted() const
{
    if (m_watched.isEmpty())
        return;
    // One table of the new rows makes each watched item a single lookup instead of a scan of the
    // list.
    QHash<QObject*, int> rows;
    const int n = m_list ? m_list->count() : 0;
    rows.reserve(n);
    for (int row = 0; row < n; ++row) {
        if (QObject* item = m_list->objectAt(row))
            rows.insert(item, row);
    }
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        const auto at = rows.constFind(it.key());
        // A cleared QPointer means the watched object was destroyed, even if the list now holds
        // another one at the same address.
        if (at == rows.constEnd() || it->item != it.key()) {
            disconnect(it->connection);
            it = m_watched.erase(it);
        } else {
            it->rowHint = *at;
            ++it;
        }
    }
}

int ObservableListModel::rowOf(QObject* item) const
{
    const auto it = m_watched.find(item);
    if (it == m_watched.end())
        return -1;
    const int n = m_list->count();
    // Inserts, removals and moves can leave a hint stale, so it is checked against the list before
    // use. A miss costs one scan, which stores the row it finds. The caller has checked m_list.
    if (it->rowHint < n && m_list->objectAt(it->rowHint) == item)
        return it->rowHint;
    for (int row = 0; row < n; ++row) {
        if (m_list->objectAt(row) == item) {
            it->rowHint = row;
            return row;
        }
    }
    return -1;
}

void ObservableListModel::onItemPropertyChanged(QObject* item, const QString& propertyName)
{
    const int role = roleOf(propertyName);
    if (role < 0 || !m_list)
        return;
    const int row = rowOf(item);
    if (row < 0)
        return;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {role});
}

void ObservableListModel::onAboutToChange(const ListChange& change)
{
    switch (change.action) {
    case ListChange::Action::Add:
        beginInsertRows(QModelIndex(), change.index, change.index + change.count - 1);
        break;
    case ListChange::Action::Remove:
        // The items can be looked up by row only now; after the removal these rows belong to
        // others.
        for (int row = change.index; row < change.index + change.count; ++row) {
            if (QObject* item = m_list->objectAt(row))
                unwatch(item);
        }
        beginRemoveRows(QModelIndex(), change.index, change.index + change.count - 1);
        break;
    case ListChange::Action::Replace:
        // Row count and order stay the same, so no begin call is needed. The old item is still at
        // its row here, which is the last chance to find its watch.
        if (QObject* item = m_list->objectAt(change.index))
            unwatch(item);
        break;
    // An item moved from row 2 to end at row 5 is announced with destination 6; from row 5 to row
    // 2 it is 2.
    case ListChange::Action::Move:
        // The model's destination counts in the rows before the move.
        beginMoveRows(QModelIndex(), change.index, change.index, QModelIndex(),
                      change.destination > change.index ? change.destination + 1 : change.destination);
        break;
    case ListChange::Action::Reset:
        beginResetModel();
        break;
    }
}

void ObservableListModel::onChanged(const ListChange& change)
{
    switch (change.action) {
    case ListChange::Action::Add:
        endInsertRows();
        break;
    case ListChange::Action::Remove:
        endRemoveRows();
        break;
    case ListChange::Action::Replace: {
        const QModelIndex at = index(change.index);
        // Without a list of roles this stands for all of them, so views read the new item, and
        // that read starts its watch.
        emit dataChanged(at, at);
        break;
    }
    case ListChange::Action::Move:
        endMoveRows();
        break;
    case ListChange::Action::Reset:
        // The list already holds the new items, and the clean-up comes before endResetModel() lets
        // views read rows and add watches.
        unwatchDeparted();
        endResetModel();
        break;
    }
}
