#pragma once

#include "viewmodels/ListChange.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

class ObservableListBase;

// The one list model views bind: it shows an ObservableList<T> row by row, with
// one role per property of the item type (named as the property) and the role
// "item" for the item itself.
//
// Rows follow the list's own notifications, and, for observable items, the items'
// by-name announcements: a property announced as changed updates that role of that
// row. Only items whose data a view has read are watched, so a list of thousands
// costs nothing until its rows are shown.
class ObservableListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int ItemRole = Qt::UserRole;

    explicit ObservableListModel(ObservableListBase* list, QObject* parent = nullptr);
    ~ObservableListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The role of the property with this name, or -1.
    int roleOf(const QString& propertyName) const;

protected:
    // The list's notifications, turned into the model's; a subclass may present
    // some of them differently.
    virtual void onAboutToChange(const ListChange& change);
    virtual void onChanged(const ListChange& change);
    // Stops following the items read so far.
    void unwatchAll() const;
    // After the list's content was replaced: stops following the items that
    // left it and keeps the rest. A view that keeps a row whose item stayed
    // does not read it again, so its watch must outlive the replacement.
    void unwatchDeparted() const;
    ObservableListBase* list() const { return m_list; }

private:
    void watch(QObject* item, int row) const;
    void unwatch(QObject* item) const;
    void onItemPropertyChanged(QObject* item, const QString& propertyName);
    int rowOf(QObject* item) const;

    struct Watch
    {
        QMetaObject::Connection connection;
        // Tells a destroyed item from a new one made at its address.
        QPointer<QObject> item;
        int rowHint = 0;
    };

    QPointer<ObservableListBase> m_list;
    const QMetaObject* m_itemMeta = nullptr;
    int m_firstProperty = 0;
    QHash<int, QByteArray> m_roleNames;
    QHash<QString, int> m_roleByName;
    mutable QHash<QObject*, Watch> m_watched;
};
