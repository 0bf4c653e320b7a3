#include "viewmodels/ReorderableListModel.h"

#include "viewmodels/ObservableListBase.h"

#include <algorithm>

ReorderableListModel::ReorderableListModel(ObservableListBase* list, MoveHandler handler, QObject* parent)
    : ObservableListModel(list, parent)
    , m_handler(std::move(handler))
{}

ReorderableListModel::~ReorderableListModel() = default;

bool ReorderableListModel::move(int from, int to)
{
    return m_handler && m_handler(from, to);
}

void ReorderableListModel::onAboutToChange(const ListChange& change)
{
    if (change.action != ListChange::Action::Reset) {
        ObservableListModel::onAboutToChange(change);
        return;
    }
    m_rowsBeforeReset = rowCount();
    const int rowsAfter = change.count;
    // What the rows both contents have showed so far: rows that keep their item
    // need no refresh.
    const int kept = std::min(rowsAfter, m_rowsBeforeReset);
    m_itemsBeforeReset.resize(kept);
    for (int row = 0; row < kept; ++row)
        m_itemsBeforeReset[row] = list()->objectAt(row);
    if (rowsAfter < m_rowsBeforeReset)
        beginRemoveRows(QModelIndex(), rowsAfter, m_rowsBeforeReset - 1);
    else if (rowsAfter > m_rowsBeforeReset)
        beginInsertRows(QModelIndex(), m_rowsBeforeReset, rowsAfter - 1);
}

void ReorderableListModel::onChanged(const ListChange& change)
{
    if (change.action != ListChange::Action::Reset) {
        ObservableListModel::onChanged(change);
        return;
    }
    const int rowsAfter = change.count;
    // Rows that keep their item are not read again: their items stay watched.
    unwatchDeparted();
    if (rowsAfter < m_rowsBeforeReset)
        endRemoveRows();
    else if (rowsAfter > m_rowsBeforeReset)
        endInsertRows();
    // One refresh from the first row whose item changed to the last one (items
    // that are not objects are never taken as unchanged).
    const int kept = std::min(rowsAfter, m_rowsBeforeReset);
    auto same = [this](int row) { return m_itemsBeforeReset[row] && m_itemsBeforeReset[row] == list()->objectAt(row); };
    int first = 0;
    while (first < kept && same(first))
        ++first;
    int last = kept - 1;
    while (last > first && same(last))
        --last;
    if (first < kept)
        emit dataChanged(index(first), index(last));
    m_itemsBeforeReset.clear();
    emit contentReplaced();
}
