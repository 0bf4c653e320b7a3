#pragma once

#include "app/CustomRuleRowsModel.h"
#include "models/CustomRoutingRule.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/CustomRulesViewModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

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
    QML_ELEMENT
    QML_UNCREATABLE("made by the control panel")
    Q_PROPERTY(CustomRuleRowsModel* rules READ Rules CONSTANT)
    // The rules are stored but the running session does not use them yet.
    Q_PROPERTY(bool notEffective READ NotEffective NOTIFY notEffectiveChanged)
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
    CustomRuleRowsModel* Rules() const { return m_rows; }
    bool NotEffective() const { return m_notEffective; }
    // What a row shows for a rule's outbound: the three built-in tags in the
    // person's language, any other tag as it is written.
    static QString OutboundText(const QString& tag);

    // The view's buttons; a row is named by its index.
    Q_INVOKABLE void add();
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void openAdvancedEditor();
    Q_INVOKABLE void edit(int index);
    Q_INVOKABLE void remove(int index);

signals:
    void closed();
    void notEffectiveChanged();

private:
    QCoro::Task<void> OnShowAddOrEditDialogRequestedAsync(RulePtr rule);
    QCoro::Task<void> OnActivatedAsync();
    void PushRules();
    void OnClosed();
    RulePtr RuleAt(int index) const;

    QPointer<QQuickWindow> m_owner;
    QPointer<CustomRulesViewModel> m_viewModel;
    QPointer<QQuickWindow> m_window;
    CustomRuleRowsModel* m_rows = nullptr;
    bool m_notEffective = false;
    ShowAddRuleDialog m_showAddRule;
    bool m_reloadPending = false;
    bool m_wasActive = false;
    bool m_closed = false;
    AsyncTasks::Lifetime m_lifetime;
};
