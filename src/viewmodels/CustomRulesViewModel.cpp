/*
 * Keeps an editable list of routing rules between a load from the settings service and a save back
 * to it. Adding, editing and closing are only requested through signals, so whoever listens shows
 * the dialogs and hands an edited rule back through ReplaceRule. The coroutines copy the shared
 * pointers they need before their first wait and check a lifetime token before touching members
 * again, because the view model may be destroyed while they are suspended.
 */
#include "viewmodels/CustomRulesViewModel.h"

#include "config/XrayConfigBuilder.h"
#include "models/AppSettings.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/ISessionCore.h"
#include "viewmodels/ViewModelsLog.h"

#include <QPointer>

CustomRulesViewModel::CustomRulesViewModel(std::shared_ptr<SettingsService> settings, std::shared_ptr<ISessionCore> core,
                                           std::shared_ptr<IDialogService> dialogs, std::function<QCoro::Task<void>()> onRulesSaved,
                                           QObject* parent)
    : ObservableObject(parent)
    , m_settings(std::move(settings))
    , m_core(std::move(core))
    , m_dialogs(std::move(dialogs))
    , m_onRulesSaved(std::move(onRulesSaved))
{}

CustomRulesViewModel::~CustomRulesViewModel() = default;

void CustomRulesViewModel::SetIsEffectiveNow(bool value)
{
    // NotEffectiveVisibility is computed from the same flag, so its name goes along with the
    // change; otherwise a bound view would keep the old visibility.
    static const PropertyNames names("IsEffectiveNow", {"NotEffectiveVisibility"});
    SetProperty(m_isEffectiveNow, value, names);
}

QCoro::Task<void> CustomRulesViewModel::LoadAsync()
{
    auto store = m_settings;
    const auto alive = m_lifetime.alive();
    std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
    if (!alive)
        co_return;
    // Each rule gets its own copy, so edits in the list do not reach the loaded settings object.
    // Absent CustomRules gives an empty list.
    QList<RulePtr> rules;
    if (settings->CustomRules) {
        for (const CustomRoutingRule& rule : *settings->CustomRules)
            rules.append(std::make_shared<CustomRoutingRule>(rule));
    }
    m_rules.reset(std::move(rules));
    // The flag is set only here, so a later change of routing mode shows after the next load.
    SetIsEffectiveNow(settings->RoutingMode == QStringLiteral("smart"));
}

QCoro::Task<void> CustomRulesViewModel::ReloadFromDiskAsync()
{
    auto store = m_settings;
    const auto alive = m_lifetime.alive();
    // The result is dropped because LoadAsync fetches the settings again; its reset of the list
    // also discards unsaved edits.
    co_await store->ReloadAsync();
    if (alive)
        co_await LoadAsync();
}

void CustomRulesViewModel::ReplaceRule(const RulePtr& old, RulePtr replacement)
{
    // Shared pointers compare by identity, so a different rule with equal contents does not match.
    // A rule deleted in the meantime gives -1, and the replacement is dropped.
    const int index = m_rules.indexOf(old);
    if (index < 0)
        return;
    m_rules.replace(index, std::move(replacement));
}

void CustomRulesViewModel::AddRule()
{
    emit ShowAddOrEditDialogRequested(nullptr);
}

void CustomRulesViewModel::EditRule(const RulePtr& rule)
{
    emit ShowAddOrEditDialogRequested(rule);
}

void CustomRulesViewModel::DeleteRule(const RulePtr& rule)
{
    m_rules.removeOne(rule);
}

void CustomRulesViewModel::Cancel()
{
    emit CloseRequested();
}

QCoro::Task<void> CustomRulesViewModel::Save()
{
    auto store = m_settings;
    auto dialogs = m_dialogs;
    const auto alive = m_lifetime.alive();
    // Only CustomRules is changed on the reloaded object; the other settings are written back as
    // this reload delivered them.
    std::shared_ptr<AppSettings> settings = co_await store->ReloadAsync();
    if (!alive)
        co_return;
    if (m_rules.isEmpty()) {
        // An empty list is stored as no value, which LoadAsync turns back into an empty list.
        settings->CustomRules = std::nullopt;
    } else {
        QList<CustomRoutingRule> rules;
        for (const RulePtr& rule : m_rules)
            rules.append(*rule);
        settings->CustomRules = std::move(rules);
    }

    // The window may close while this waits; the error then shows over the main window.
    const QPointer<QObject> root = owner();
    bool saved = false;
    // A catch block cannot contain co_await, so it only records the text and the dialog follows
    // after it.
    QString failure;
    try {
        saved = co_await store->SaveSettingsAsync(settings);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // A save that threw is shown, not swallowed: closing as if it had worked would
    // lose the user's rules without a word.
    if (!failure.isEmpty()) {
        qCWarning(lcViewModels) << "Custom rules could not be saved:" << failure;
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Settings_InvalidTitle")), failure, root);
        co_return;
    }
    // An exception with an empty text also ends here, since saved is then still false. Both error
    // paths return without CloseRequested, so the editor keeps its list.
    if (!saved) {
        qCInfo(lcViewModels) << "Custom rules were not saved: the store refused the settings";
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Settings_InvalidTitle")),
                                         Loc::GetString(QStringLiteral("Settings_InvalidMsg")), root);
        co_return;
    }
    if (!alive)
        co_return;

    if (m_onRulesSaved && m_core->IsRunning() && settings->RoutingMode == QStringLiteral("smart")) {
        try {
            // The local copy keeps the callable and its captures alive while its task is
            // suspended, even if the view model goes away.
            auto reapply = m_onRulesSaved;
            co_await reapply();
        } catch (const std::exception& e) {
            // The rules are already stored at this point, so a failed reapply is only logged and
            // the editor still closes.
            qCWarning(lcViewModels) << "Reapply after saving custom rules failed:" << e.what();
        }
    }
    if (alive)
        emit CloseRequested();
}

QCoro::Task<void> CustomRulesViewModel::OpenAdvancedEditor()
{
    auto store = m_settings;
    auto dialogs = m_dialogs;
    const auto alive = m_lifetime.alive();
    // The window may close while this waits; the error then shows over the main window.
    const QPointer<QObject> root = owner();

    QString failure;
    try {
        std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
        // Existing advanced routing is left untouched; the template is built and saved only when
        // there is none, before the editor opens.
        if (!settings->AdvancedRouting) {
            settings->AdvancedRouting = XrayConfigBuilder::BuildDefaultRoutingTemplate(*settings, true);
            co_await store->SaveSettingsAsync(settings);
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        qCWarning(lcViewModels) << "Advanced routing could not be prepared:" << failure;
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("CustomRules_PrepFailedTitle")), failure, root);
        co_return;
    }

    try {
        store->OpenInExternalEditor();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        qCWarning(lcViewModels) << "settings.json could not be opened:" << failure;
        QString message;
        // Formatting the message can throw too; the bare failure text is then shown instead.
        try {
            message = Loc::Format(QStringLiteral("CustomRules_OpenEditorFailedMsg"), {failure});
        } catch (const std::exception&) {
            message = failure;
        }
        co_await dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("CustomRules_OpenEditorFailedTitle")), message, root);
        co_return;
    }
    if (alive)
        emit AdvancedEditorOpened();
}

RelayCommand* CustomRulesViewModel::AddRuleCommand()
{
    // Created on first request and then reused. The view model is the parent, so Qt deletes the
    // command with it.
    if (!m_addRuleCommand)
        m_addRuleCommand = new RelayCommand(RelayCommand::Action([this]() { AddRule(); }), {}, this);
    return m_addRuleCommand;
}

RelayCommand* CustomRulesViewModel::CancelCommand()
{
    if (!m_cancelCommand)
        m_cancelCommand = new RelayCommand(RelayCommand::Action([this]() { Cancel(); }), {}, this);
    return m_cancelCommand;
}

AsyncRelayCommand* CustomRulesViewModel::SaveCommand()
{
    // The factory returns the task of Save to the command instead of discarding it.
    if (!m_saveCommand)
        m_saveCommand = new AsyncRelayCommand(AsyncRelayCommand::Factory([this]() { return Save(); }), {}, this);
    return m_saveCommand;
}

AsyncRelayCommand* CustomRulesViewModel::OpenAdvancedEditorCommand()
{
    if (!m_openAdvancedEditorCommand)
        m_openAdvancedEditorCommand
            = new AsyncRelayCommand(AsyncRelayCommand::Factory([this]() { return OpenAdvancedEditor(); }), {}, this);
    return m_openAdvancedEditorCommand;
}
