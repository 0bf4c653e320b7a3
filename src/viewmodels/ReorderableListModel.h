#pragma once

#include "viewmodels/ObservableListModel.h"

#include <QList>

#include <functional>

// A list model whose rows a view may reorder by dragging: the view hands the
// move to the list's owner, which applies its own rules (and may refuse).
//
// A reset of the list (a filter or sort refilled it) keeps the rows the view
// already shows: the rows both contents have change their data in place, the
// rest are removed or added at the end, and contentReplaced() follows. A view
// then refreshes the few delegates on screen instead of making them all again;
// what it held by row (selection, current row, position) it takes up again on
// contentReplaced(), as it would after a model reset.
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

signals:
    // The whole content was replaced (after the rows' own notifications).
    void contentReplaced();

protected:
    void onAboutToChange(const ListChange& change) override;
    void onChanged(const ListChange& change) override;

private:
    MoveHandler m_handler;
    int m_rowsBeforeReset = 0;
    QList<QObject*> m_itemsBeforeReset;
};
