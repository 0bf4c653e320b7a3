#pragma once

// Whether an element bound to a record's flag is shown or takes no room at all.
enum class Visibility
{
    Visible,
    Collapsed
};
