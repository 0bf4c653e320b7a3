#include "viewmodels/ReorderableListModel.h"

ReorderableListModel::ReorderableListModel(ObservableListBase* list, MoveHandler handler, QObject* parent)
    : ObservableListModel(list, parent)
    , m_handler(std::move(handler))
{}

ReorderableListModel::~ReorderableListModel() = default;

bool ReorderableListModel::move(int from, int to)
{
    return m_handler && m_handler(from, to);
}
