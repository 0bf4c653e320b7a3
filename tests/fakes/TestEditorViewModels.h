/*
 * Builds real editor view models from a shared set of services and logs each request by name. A
 * page calls the Make methods through IEditorViewModels; the test then reads the log to see which
 * editors were opened and in what order.
 */
#pragma once

#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/CustomRulesViewModel.h"
#include "viewmodels/IEditorViewModels.h"
#include "viewmodels/ManageSubscriptionsViewModel.h"

#include <QStringList>

#include <memory>

// Declarations are enough here, as the services are only held and passed on as shared pointers.
class ConfigProfileStore;
class IDialogService;
class ISessionCore;
class SettingsService;

// The editor factory the tests hand a page: real editors over the test's services
// (fakes where it has them), and a record of which editors the page asked for.
class TestEditorViewModels : public IEditorViewModels
{
public:
    struct Services
    {
        std::shared_ptr<IDialogService> Dialogs;
        std::shared_ptr<SettingsService> Settings;
        std::shared_ptr<ISessionCore> Core;
        std::shared_ptr<ConfigProfileStore> Profiles;
    };

    // Without an argument all services are null, and the editors are constructed with those null
    // pointers.
    explicit TestEditorViewModels(Services services = {}) : m_services(std::move(services)) {}

    CustomRulesViewModel* MakeCustomRules(std::function<QCoro::Task<void>()> onRulesSaved, QObject* parent) override
    {
        // Logged before construction, under the method's name without "Make".
        made << QStringLiteral("CustomRules");
        return new CustomRulesViewModel(m_services.Settings, m_services.Core, m_services.Dialogs, std::move(onRulesSaved), parent);
    }

    ConfigProfileViewModel* MakeConfigProfile(ConfigProfileViewModel::PreviewBuilderFn preview, QObject* parent) override
    {
        made << QStringLiteral("ConfigProfile");
        return new ConfigProfileViewModel(m_services.Settings, m_services.Profiles, m_services.Dialogs, std::move(preview), parent);
    }

    // Uses none of the services: the list and the three operations come from the caller, and the
    // result is shared rather than given a parent.
    std::shared_ptr<ManageSubscriptionsViewModel>
    MakeManageSubscriptions(const QList<ManageSubscriptionsViewModel::SubscriptionPtr>& subscriptions,
                            ManageSubscriptionsViewModel::RefreshOperation refresh, ManageSubscriptionsViewModel::DeleteOperation remove,
                            ManageSubscriptionsViewModel::EditOperation edit) override
    {
        made << QStringLiteral("ManageSubscriptions");
        return std::make_shared<ManageSubscriptionsViewModel>(subscriptions, std::move(refresh), std::move(remove), std::move(edit));
    }

    // The editors asked for, in order.
    QStringList made;

private:
    Services m_services;
};
