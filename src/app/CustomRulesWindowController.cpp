/*
 * Connects the custom-rules view model with its QML window for as long as that window is shown.
 * Button calls go down to the view model's commands, and its signals come back as fresh rows, a
 * changed notice flag, an add-rule dialog or a request to close. Window events drive the rest: a
 * return to the window may reload the rules from disk, and hiding it ends the connections and
 * reports the close. The view model, owner and window are held by QPointer, since each can go
 * before this object does.
 */
#include "app/CustomRulesWindowController.h"

#include "app/AppLog.h"
#include "app/ModalWindowHelper.h"
#include "app/QmlModule.h"
#include "app/TrayIconArt.h"
#include "models/Visibility.h"
#include "system/Loc.h"
#include "viewmodels/CustomRulesViewModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <stdexcept>
#include <utility>

CustomRulesWindowController::CustomRulesWindowController(QQmlEngine& engine, QQuickWindow* owner, CustomRulesViewModel* viewModel,
                                                         ShowAddRuleDialog showAddRule, QObject* parent)
    : QObject(parent)
    , m_owner(owner)
    , m_viewModel(viewModel)
    , m_rows(new CustomRuleRowsModel(this))
    , m_showAddRule(std::move(showAddRule))
{
    // The rows and the flag are filled before the QML object is made, so its first bindings
    // already read real values.
    PushRules();
    m_notEffective = viewModel->NotEffectiveVisibility() == Visibility::Visible;
    QQmlComponent component(&engine, QmlModule::FileUrl(QStringLiteral("CustomRulesWindow.qml")));
    QObject* object = component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(this)}});
    m_window = qobject_cast<QQuickWindow*>(object);
    // A null object (the QML did not load) and a root that is no QQuickWindow both end here. In
    // the second case the object exists and has to be deleted before the throw.
    if (!m_window) {
        delete object;
        throw std::runtime_error("custom rules window: " + component.errorString().toStdString());
    }
    m_window->setIcon(TrayIconArt::Icon(false));
    ModalWindowHelper::ShowAsOwnedModal(m_window, owner);

    // The provider captures a QPointer rather than this, so it returns null once the window is
    // gone.
    QPointer<QQuickWindow> window = m_window;
    viewModel->OwnerProvider = [window]() -> QObject* { return window.data(); };
    connect(viewModel, &CustomRulesViewModel::ShowAddOrEditDialogRequested, this,
            [this](std::shared_ptr<CustomRoutingRule> rule) { OnShowAddOrEditDialogRequestedAsync(std::move(rule)); });
    // Cancel or a completed Save: there is no closing guard.
    connect(viewModel, &CustomRulesViewModel::CloseRequested, this, [this] {
        // Closing hides the window, and the visibleChanged handler below then runs OnClosed.
        if (m_window)
            m_window->close();
    });
    // The reload waits until the window is next activated; OnActivatedAsync reads and clears this
    // flag.
    connect(viewModel, &CustomRulesViewModel::AdvancedEditorOpened, this, [this] { m_reloadPending = true; });
    connect(&viewModel->Rules(), &ObservableListBase::changed, this, [this] { PushRules(); });
    // The handler ignores which property changed and computes the flag anew. The exchange stores
    // the new value and yields the old one, so the notify signal goes out only on a real change.
    connect(viewModel, &ObservableObject::propertyChanged, this, [this](const QString&) {
        const bool notEffective = m_viewModel && m_viewModel->NotEffectiveVisibility() == Visibility::Visible;
        if (std::exchange(m_notEffective, notEffective) != notEffective)
            emit notEffectiveChanged();
    });

    // Loading starts after the list and property connections are made, so the changes it causes
    // reach the rows and the flag.
    viewModel->LoadAsync();

    // Only a return to the window counts, not a repeated notice while it stays active.
    connect(m_window, &QWindow::activeChanged, this, [this] {
        const bool active = m_window && m_window->isActive();
        if (active && !m_wasActive)
            OnActivatedAsync();
        m_wasActive = active;
    });
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            OnClosed();
    });
}

CustomRulesWindowController::~CustomRulesWindowController()
{
    // The view model may outlive this controller, so it must not keep a provider for a window that
    // is about to be deleted.
    if (m_viewModel)
        m_viewModel->OwnerProvider = nullptr;
    delete m_window;
}

QString CustomRulesWindowController::OutboundText(const QString& tag)
{
    // The comparison is case-sensitive: "proxy" gives the localized text, while "Proxy" falls
    // through and is shown as written.
    if (tag == QLatin1String("proxy"))
        return Loc::GetString(QStringLiteral("CustomRules_OutboundProxy"));
    if (tag == QLatin1String("direct"))
        return Loc::GetString(QStringLiteral("CustomRules_OutboundDirect"));
    if (tag == QLatin1String("block"))
        return Loc::GetString(QStringLiteral("CustomRules_OutboundBlock"));
    return tag;
}

void CustomRulesWindowController::PushRules()
{
    if (m_viewModel)
        m_rows->SetRules(m_viewModel->Rules().items());
}

CustomRulesWindowController::RulePtr CustomRulesWindowController::RuleAt(int index) const
{
    // A missing view model and an index outside the list both give null, which edit and remove
    // treat as nothing to do. The other use of a non-null result is proof that m_viewModel is set.
    if (!m_viewModel || index < 0 || index >= m_viewModel->Rules().count())
        return nullptr;
    return m_viewModel->Rules().at(index);
}

void CustomRulesWindowController::add()
{
    if (m_viewModel)
        m_viewModel->AddRuleCommand()->Execute();
}

void CustomRulesWindowController::save()
{
    if (m_viewModel)
        m_viewModel->SaveCommand()->Execute();
}

void CustomRulesWindowController::cancel()
{
    if (m_viewModel)
        m_viewModel->CancelCommand()->Execute();
}

void CustomRulesWindowController::openAdvancedEditor()
{
    if (m_viewModel)
        m_viewModel->OpenAdvancedEditorCommand()->Execute();
}

void CustomRulesWindowController::edit(int index)
{
    if (const RulePtr rule = RuleAt(index))
        m_viewModel->EditRule(rule);
}

void CustomRulesWindowController::remove(int index)
{
    if (const RulePtr rule = RuleAt(index))
        m_viewModel->DeleteRule(rule);
}

QCoro::Task<void> CustomRulesWindowController::OnShowAddOrEditDialogRequestedAsync(RulePtr rule)
{
    if (!m_showAddRule || !m_window) {
        qCWarning(lcApp) << "custom rules: no add-rule dialog to show";
        co_return;
    }
    // Taken before the wait and tested first after it, because this controller may be destroyed
    // while the dialog is open and its members must not be read then.
    const auto alive = m_lifetime.alive();
    // The local copy lives in the coroutine frame, so the callable and its captures last through
    // the wait even if the member goes.
    auto show = m_showAddRule;
    std::optional<CustomRoutingRule> result;
    try {
        result = co_await show(m_window, rule);
    } catch (const std::exception& e) {
        // After a failure the result stays empty, so it ends like a cancel.
        qCWarning(lcApp) << "custom rules: the add-rule dialog failed:" << e.what();
    }
    // Cancel, no result, or the window went meanwhile: nothing changes.
    if (!alive || !result || !m_viewModel)
        co_return;
    auto replacement = std::make_shared<CustomRoutingRule>(std::move(*result));
    // A request that carried a rule replaces that rule; one without appends the new rule at the
    // end of the list.
    if (rule)
        m_viewModel->ReplaceRule(rule, std::move(replacement));
    else
        m_viewModel->Rules().append(std::move(replacement));
}

QCoro::Task<void> CustomRulesWindowController::OnActivatedAsync()
{
    if (!m_reloadPending || !m_viewModel)
        co_return;
    // Cleared before the wait, so that another activation during the reload does not start a
    // second one.
    m_reloadPending = false;
    auto* viewModel = m_viewModel.data();
    co_await viewModel->ReloadFromDiskAsync();
}

void CustomRulesWindowController::OnClosed()
{
    // The window can report being hidden more than once, but closed() must be emitted a single
    // time.
    if (m_closed)
        return;
    m_closed = true;
    if (m_viewModel) {
        // From here on, view model changes no longer reach this object. The list is a separate
        // sender and needs its own disconnect.
        disconnect(m_viewModel, nullptr, this, nullptr);
        disconnect(&m_viewModel->Rules(), nullptr, this, nullptr);
    }
    if (m_owner)
        m_owner->requestActivate();
    emit closed();
}
