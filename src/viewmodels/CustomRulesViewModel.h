#pragma once

#include "models/AsyncRelayCommand.h"
#include "models/CustomRoutingRule.h"
#include "models/ObservableObject.h"
#include "models/RelayCommand.h"
#include "models/Visibility.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ObservableList.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class IDialogService;
class ISessionCore;
class SettingsService;

// The list editor of the user's own routing rules. The list holds copies; the
// shared settings are touched only by Save. Rules take effect in "smart" routing
// only, so a save while the core runs that way asks for the routing to be reapplied.
class CustomRulesViewModel : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(bool IsEffectiveNow READ IsEffectiveNow NOTIFY isEffectiveNowChanged)
    Q_PROPERTY(int NotEffectiveVisibility READ notEffectiveVisibilityValue NOTIFY notEffectiveVisibilityChanged)

public:
    using RulePtr = std::shared_ptr<CustomRoutingRule>;
    using RuleList = ObservableList<RulePtr>;

    CustomRulesViewModel(std::shared_ptr<SettingsService> settings, std::shared_ptr<ISessionCore> core,
                         std::shared_ptr<IDialogService> dialogs, std::function<QCoro::Task<void>()> onRulesSaved,
                         QObject* parent = nullptr);
    ~CustomRulesViewModel() override;

    RuleList& Rules() { return m_rules; }
    bool IsEffectiveNow() const { return m_isEffectiveNow; }
    Visibility NotEffectiveVisibility() const { return m_isEffectiveNow ? Visibility::Collapsed : Visibility::Visible; }

    // The root the editor's dialogs appear over; null for the main window.
    std::function<QObject*()> OwnerProvider;

    QCoro::Task<void> LoadAsync();
    QCoro::Task<void> ReloadFromDiskAsync();
    void ReplaceRule(const RulePtr& old, RulePtr replacement);

    void AddRule();
    void EditRule(const RulePtr& rule);
    void DeleteRule(const RulePtr& rule);
    QCoro::Task<void> Save();
    void Cancel();
    QCoro::Task<void> OpenAdvancedEditor();

    RelayCommand* AddRuleCommand();
    RelayCommand* CancelCommand();
    AsyncRelayCommand* SaveCommand();
    AsyncRelayCommand* OpenAdvancedEditorCommand();

signals:
    // Null adds a rule; a rule edits that rule.
    void ShowAddOrEditDialogRequested(std::shared_ptr<CustomRoutingRule> rule);
    void AdvancedEditorOpened();
    void CloseRequested();

    void isEffectiveNowChanged();
    void notEffectiveVisibilityChanged();

private:
    void SetIsEffectiveNow(bool value);
    int notEffectiveVisibilityValue() const { return int(NotEffectiveVisibility()); }
    QObject* owner() const { return OwnerProvider ? OwnerProvider() : nullptr; }

    std::shared_ptr<SettingsService> m_settings;
    std::shared_ptr<ISessionCore> m_core;
    std::shared_ptr<IDialogService> m_dialogs;
    std::function<QCoro::Task<void>()> m_onRulesSaved;
    RuleList m_rules;
    bool m_isEffectiveNow = false;

    RelayCommand* m_addRuleCommand = nullptr;
    RelayCommand* m_cancelCommand = nullptr;
    AsyncRelayCommand* m_saveCommand = nullptr;
    AsyncRelayCommand* m_openAdvancedEditorCommand = nullptr;
    AsyncTasks::Lifetime m_lifetime;
};
