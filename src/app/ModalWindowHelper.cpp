#include "app/ModalWindowHelper.h"

#include "app/WindowPlacement.h"

#include <QWindow>

void ModalWindowHelper::SetWindowOwner(QWindow* window, QWindow* owner)
{
    window->setTransientParent(owner);
}

void ModalWindowHelper::ShowAsOwnedModal(QWindow* window, QWindow* owner)
{
    // The owner first, then the modality, as the window system expects.
    SetWindowOwner(window, owner);
    window->setModality(Qt::WindowModal);
    WindowPlacement::PlaceOnScreen(window, owner);
    window->show();
}
