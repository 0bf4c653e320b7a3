#pragma once

class QWindow;

// Shows a secondary window as an owned, modal window of another: it stays
// above its owner, the owner takes no input while it is open, and the window
// manager treats the two as one application window group.
class ModalWindowHelper
{
public:
    static void ShowAsOwnedModal(QWindow* window, QWindow* owner);
    static void SetWindowOwner(QWindow* window, QWindow* owner);
};
