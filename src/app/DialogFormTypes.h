#pragma once

// The dialog forms that are QObjects themselves, made known to the views as
// types so that their properties are checked when the views are compiled.

#include "viewmodels/ManageSubscriptionsViewModel.h"
#include "viewmodels/forms/HotkeyRecorderForm.h"
#include "viewmodels/forms/ProgressDialogForm.h"
#include "viewmodels/forms/ShareLinkForm.h"

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

struct ShareLinkFormForeign
{
    Q_GADGET
    QML_FOREIGN(ShareLinkForm)
    QML_NAMED_ELEMENT(ShareLinkForm)
    QML_UNCREATABLE("made by the dialog service")
};

struct ProgressDialogFormForeign
{
    Q_GADGET
    QML_FOREIGN(ProgressDialogForm)
    QML_NAMED_ELEMENT(ProgressDialogForm)
    QML_UNCREATABLE("made by the dialog service")
};

struct HotkeyRecorderFormForeign
{
    Q_GADGET
    QML_FOREIGN(HotkeyRecorderForm)
    QML_NAMED_ELEMENT(HotkeyRecorderForm)
    QML_UNCREATABLE("made by the dialog service")
};

struct ManageSubscriptionsViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(ManageSubscriptionsViewModel)
    QML_NAMED_ELEMENT(ManageSubscriptionsViewModel)
    QML_UNCREATABLE("made by the server list")
};
