/*
 * Makes each editor's view model from the stored services and the caller's callbacks. The rules
 * and profile editors come back as raw pointers made with the given parent, while the
 * subscriptions editor is a shared pointer and receives no service, just its list and operations.
 */
#include "app/EditorViewModels.h"

#include "viewmodels/CustomRulesViewModel.h"

EditorViewModels::EditorViewModels(Services services) : m_services(std::move(services))
{}

CustomRulesViewModel* EditorViewModels::MakeCustomRules(std::function<QCoro::Task<void>()> onRulesSaved, QObject* parent)
{
    // With a null parent the caller has to delete the result.
    return new CustomRulesViewModel(m_services.Settings, m_services.Core, m_services.Dialogs, std::move(onRulesSaved), parent);
}

ConfigProfileViewModel* EditorViewModels::MakeConfigProfile(ConfigProfileViewModel::PreviewBuilderFn preview, QObject* parent)
{
    return new ConfigProfileViewModel(m_services.Settings, m_services.Profiles, m_services.Dialogs, std::move(preview), parent);
}

std::shared_ptr<ManageSubscriptionsViewModel> EditorViewModels::MakeManageSubscriptions(
    const QList<ManageSubscriptionsViewModel::SubscriptionPtr>& subscriptions, ManageSubscriptionsViewModel::RefreshOperation refresh,
    ManageSubscriptionsViewModel::DeleteOperation remove, ManageSubscriptionsViewModel::EditOperation edit)
{
    return std::make_shared<ManageSubscriptionsViewModel>(subscriptions, std::move(refresh), std::move(remove), std::move(edit));
}
