#pragma once

#include "models/CustomRoutingRule.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/CustomRulesViewModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWindow;

// The custom-rules editor's window over its view model: an owned modal window
// of the main window with one row per rule. It closes at once (nothing is
// stored before Save), opens the add-rule dialog over itself, and reloads the
// rules when it is activated again after settings.json went to an editor.
class CustomRulesWindowController : public QObject
{
    Q_OBJECT
public:
    using RulePtr = std::shared_ptr<CustomRoutingRule>;
    // Shows the add-rule dialog over the window for a new rule (null) or a copy
    // of one to edit; gives the confirmed rule, or nothing.
    using ShowAddRuleDialog = std::function<QCoro::Task<std::optional<CustomRoutingRule>>(QQuickWindow* over, RulePtr rule)>;

    // Shows the window and starts loading the rules.
    CustomRulesWindowController(QQmlEngine& engine, QQuickWindow* owner, CustomRulesViewModel* viewModel, ShowAddRuleDialog showAddRule,
                                QObject* parent = nullptr);
    ~CustomRulesWindowController() override;

    QQuickWindow* Window() const { return m_window; }
    bool ReloadPending() const { return m_reloadPending; }

    // One row of the window per rule, in list order.
    static QVariantList Rows(const QList<RulePtr>& rules);
    // What a row shows for a rule's outbound: the three built-in tags in the
    // person's language, any other tag as it is written.
    static QString OutboundText(const QString& tag);

signals:
    void closed();

private slots:
    void onAdd();
    void onSave();
    void onCancel();
    void onAdvancedEditor();
    void onEdit(int index);
    void onDelete(int index);

private:
    QCoro::Task<void> OnShowAddOrEditDialogRequestedAsync(RulePtr rule);
    QCoro::Task<void> OnActivatedAsync();
    void PushRules();
    void OnClosed();
    RulePtr RuleAt(int index) const;

    QPointer<QQuickWindow> m_owner;
    QPointer<CustomRulesViewModel> m_viewModel;
    QPointer<QQuickWindow> m_window;
    ShowAddRuleDialog m_showAddRule;
    bool m_reloadPending = false;
    bool m_wasActive = false;
    bool m_closed = false;
    AsyncTasks::Lifetime m_lifetime;
};
