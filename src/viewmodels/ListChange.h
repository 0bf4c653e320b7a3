#pragma once

// One change of an observable list. Indexes are those of the list before the
// change for "about to" notifications and the same for the notification after it:
//   Add:     `count` items inserted at `index`
//   Remove:  `count` items removed from `index`
//   Replace: the item at `index` replaced (count 1)
//   Move:    the item at `index` moved to `destination` (its index afterwards)
//   Reset:   the whole content replaced (index 0, count = the new size)
struct ListChange
{
    enum class Action
    {
        Add,
        Remove,
        Replace,
        Move,
        Reset
    };

    Action action = Action::Reset;
    int index = 0;
    int count = 0;
    int destination = 0;
};
