#pragma once

#include "viewmodels/ObservableListModel.h"

#include <functional>

// A list model whose rows a view may reorder by dragging: the view hands the
// move to the list's owner, which applies its own rules (and may refuse).
class ReorderableListModel : public ObservableListModel
{
    Q_OBJECT

public:
    // Answers whether the row moved; the owner's list notifies the move itself.
    using MoveHandler = std::function<bool(int from, int to)>;

    ReorderableListModel(ObservableListBase* list, MoveHandler handler, QObject* parent = nullptr);
    ~ReorderableListModel() override;

    // A drag that ended: the row at `from` was dropped at `to` (both in the
    // list's order before the move).
    Q_INVOKABLE bool move(int from, int to);

private:
    MoveHandler m_handler;
};
