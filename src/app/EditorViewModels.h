/*
 * Keeps the services in one place so that callers supply just what differs between editors:
 * callbacks, a parent or the list to edit. The service types are only declared here, which keeps
 * their headers out of the code that includes this one.
 */
#pragma once

#include "viewmodels/IEditorViewModels.h"

#include <memory>

class ConfigProfileStore;
class IDialogService;
class ISessionCore;
class SettingsService;

// The composition root's editor factory: every editor is made over the same
// services the pages were built over.
class EditorViewModels : public IEditorViewModels
{
public:
    // Shared pointers, so the factory keeps the services alive for as long as it lives itself.
    struct Services
    {
        std::shared_ptr<IDialogService> Dialogs;
        std::shared_ptr<SettingsService> Settings;
        std::shared_ptr<ISessionCore> Core;
        std::shared_ptr<ConfigProfileStore> Profiles;
    };

    explicit EditorViewModels(Services services);

    CustomRulesViewModel* MakeCustomRules(std::function<QCoro::Task<void>()> onRulesSaved, QObject* parent) override;
    ConfigProfileViewModel* MakeConfigProfile(ConfigProfileViewModel::PreviewBuilderFn preview, QObject* parent) override;
    // Takes no parent: the editor lives until its last holder lets go.
    std::shared_ptr<ManageSubscriptionsViewModel>
    MakeManageSubscriptions(const QList<ManageSubscriptionsViewModel::SubscriptionPtr>& subscriptions,
                            ManageSubscriptionsViewModel::RefreshOperation refresh, ManageSubscriptionsViewModel::DeleteOperation remove,
                            ManageSubscriptionsViewModel::EditOperation edit) override;

private:
    Services m_services;
};
