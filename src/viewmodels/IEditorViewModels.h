#pragma once

#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/ManageSubscriptionsViewModel.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>

class CustomRulesViewModel;
class QObject;

// Makes the editors a page opens in a window or dialog of its own, each time it is
// opened. The composition root implements it over the services it built, so a page
// hands in only what comes from its own state (callbacks, its subscription list).
class IEditorViewModels
{
public:
    virtual ~IEditorViewModels() = default;

    // The routing rules editor; `onRulesSaved` runs once saved rules are in the settings.
    virtual CustomRulesViewModel* MakeCustomRules(std::function<QCoro::Task<void>()> onRulesSaved, QObject* parent) = 0;
    // The profile editor; `preview` builds the configuration of the selected server.
    virtual ConfigProfileViewModel* MakeConfigProfile(ConfigProfileViewModel::PreviewBuilderFn preview, QObject* parent) = 0;
    // The subscriptions dialog over the page's list and its operations on it.
    virtual std::shared_ptr<ManageSubscriptionsViewModel>
    MakeManageSubscriptions(const QList<ManageSubscriptionsViewModel::SubscriptionPtr>& subscriptions,
                            ManageSubscriptionsViewModel::RefreshOperation refresh, ManageSubscriptionsViewModel::DeleteOperation remove,
                            ManageSubscriptionsViewModel::EditOperation edit)
        = 0;
};
