#pragma once

// The view models the views bind, made known to the module "Pelagon" as types so
// that a view declares its view model with its real type and the QML tools check
// every binding against it. The view models' layer knows nothing of QML, so the
// registrations live here; the objects are always made in C++.

#include "models/AsyncRelayCommand.h"
#include "models/RelayCommand.h"
#include "models/ServerEntry.h"
#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PersonalizeViewModel.h"
#include "viewmodels/ServerDetailViewModel.h"
#include "viewmodels/ServerGroupChip.h"
#include "viewmodels/ServerListViewModel.h"
#include "viewmodels/TrayPanelViewModel.h"

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

struct MainViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(MainViewModel)
    QML_NAMED_ELEMENT(MainViewModel)
    QML_UNCREATABLE("made by the program's composition")
};

struct ServerListViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(ServerListViewModel)
    QML_NAMED_ELEMENT(ServerListViewModel)
    QML_UNCREATABLE("made by the program's composition")
};

struct ServerDetailViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(ServerDetailViewModel)
    QML_NAMED_ELEMENT(ServerDetailViewModel)
    QML_UNCREATABLE("made by the program's composition")
};

struct ControlPanelViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(ControlPanelViewModel)
    QML_NAMED_ELEMENT(ControlPanelViewModel)
    QML_UNCREATABLE("made by the program's composition")
};

struct PersonalizeViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(PersonalizeViewModel)
    QML_NAMED_ELEMENT(PersonalizeViewModel)
    QML_UNCREATABLE("made by the program's composition")
};

struct TrayPanelViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(TrayPanelViewModel)
    QML_NAMED_ELEMENT(TrayPanelViewModel)
    QML_UNCREATABLE("made by the program's composition")
};

struct ConfigProfileViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(ConfigProfileViewModel)
    QML_NAMED_ELEMENT(ConfigProfileViewModel)
    QML_UNCREATABLE("made by the program's composition")
};

// The rows' objects: the servers and the group chips belong to the server list.
struct ServerEntryForeign
{
    Q_GADGET
    QML_FOREIGN(ServerEntry)
    QML_NAMED_ELEMENT(ServerEntry)
    QML_UNCREATABLE("owned by the server list")
};

struct ServerGroupChipForeign
{
    Q_GADGET
    QML_FOREIGN(ServerGroupChip)
    QML_NAMED_ELEMENT(ServerGroupChip)
    QML_UNCREATABLE("owned by the server list")
};

// The commands of the view models, which the views run directly.
struct RelayCommandForeign
{
    Q_GADGET
    QML_FOREIGN(RelayCommand)
    QML_NAMED_ELEMENT(RelayCommand)
    QML_UNCREATABLE("made by its view model")
};

struct AsyncRelayCommandForeign
{
    Q_GADGET
    QML_FOREIGN(AsyncRelayCommand)
    QML_NAMED_ELEMENT(AsyncRelayCommand)
    QML_UNCREATABLE("made by its view model")
};
