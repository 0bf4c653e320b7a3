#pragma once

// The button a dialog was closed with, or its default button. Escape counts as Close.
enum class DialogButton
{
    None,
    Primary,
    Secondary,
    Close,
};
