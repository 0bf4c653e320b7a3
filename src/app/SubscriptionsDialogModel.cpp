/*
 * Stands between the subscriptions dialog and its view model. Button texts and states are worked
 * out afresh on each read, and any property change of the view model announces them all. Row
 * actions become view model commands, while an edit runs from beginEdit(), which fills the form,
 * through the setters to confirmEdit(), which hands the checked values over. Without a view model
 * the buttons take their defaults and the actions do nothing.
 */
#include "app/SubscriptionsDialogModel.h"

#include "app/AppLog.h"
#include "models/SubscriptionEntry.h"
#include "viewmodels/ManageSubscriptionsViewModel.h"
#include "viewmodels/SubscriptionHttpClient.h"
#include "viewmodels/forms/SubscriptionsDialogForm.h"

namespace {
SubscriptionsDialogButtons buttonsOf(const ManageSubscriptionsViewModel* viewModel)
{
    return viewModel ? SubscriptionsDialogForm::SyncDialogButtons(viewModel->SelectedIndex(), viewModel->CanAddSubscription())
                     : SubscriptionsDialogButtons{};
}

// Takes the task by value, so the coroutine's own frame keeps the edit alive after the caller has
// returned. Only exceptions derived from std::exception are caught here.
QCoro::Task<void> runEdit(QCoro::Task<void> edit)
{
    try {
        co_await std::move(edit);
    } catch (const std::exception& e) {
        // The view model turns its own failures into the row's error; anything
        // else must not reach the event loop.
        qCWarning(lcApp) << "Subscription edit failed:" << e.what();
    }
}
} // namespace

SubscriptionsDialogModel::SubscriptionsDialogModel(ManageSubscriptionsViewModel* viewModel, QObject* parent)
    : QObject(parent)
    , m_viewModel(viewModel)
{
    // Every change of the view model, whatever the property, may change the buttons.
    if (viewModel)
        connect(viewModel, &ObservableObject::propertyChanged, this, &SubscriptionsDialogModel::buttonsChanged);
}

bool SubscriptionsDialogModel::createsSubscription(bool primary) const
{
    // A URL that cannot be fetched is never stored, however the dialog closed.
    return m_viewModel
        && SubscriptionsDialogForm::CreatesSubscription(m_viewModel->SelectedIndex(), primary ? DialogButton::Primary : DialogButton::Close)
        && !SubscriptionHttpClient::UrlProblem(m_viewModel->SubscriptionUrl().trimmed());
}

bool SubscriptionsDialogModel::confirmAdd()
{
    return m_viewModel && m_viewModel->ConfirmAdd();
}

QString SubscriptionsDialogModel::primaryText() const
{
    return buttonsOf(m_viewModel).PrimaryText.Text();
}

bool SubscriptionsDialogModel::primaryEnabled() const
{
    return buttonsOf(m_viewModel).PrimaryEnabled;
}

bool SubscriptionsDialogModel::primaryIsDefault() const
{
    return buttonsOf(m_viewModel).DefaultButton == DialogButton::Primary;
}

QString SubscriptionsDialogModel::closeText() const
{
    return buttonsOf(m_viewModel).CloseText.Text();
}

QStringList SubscriptionsDialogModel::intervalLabels()
{
    QStringList labels;
    for (const int minutes : SubscriptionsDialogForm::IntervalChoices())
        labels << SubscriptionsDialogForm::IntervalLabel(minutes).Text();
    return labels;
}

void SubscriptionsDialogModel::setEditUrl(const QString& url)
{
    // Writing an unchanged value emits nothing, which keeps a two-way bound field from looping.
    // Without an open edit the write is dropped.
    if (!m_edit || m_edit->Url() == url)
        return;
    m_edit->SetUrl(url);
    emit editChanged();
}

void SubscriptionsDialogModel::setEditName(const QString& name)
{
    if (!m_edit || m_edit->Name() == name)
        return;
    m_edit->SetName(name);
    emit editChanged();
}

void SubscriptionsDialogModel::setEditIntervalIndex(int index)
{
    if (!m_edit || m_edit->IntervalIndex() == index)
        return;
    m_edit->SetIntervalIndex(index);
    emit editChanged();
}

// Compares addresses only and never dereferences the row, so a row no longer in the list yields
// null. The result shares ownership of the entry.
std::shared_ptr<SubscriptionEntry> SubscriptionsDialogModel::find(QObject* row) const
{
    if (!m_viewModel || !row)
        return nullptr;
    for (const auto& subscription : *m_viewModel->Subscriptions()) {
        if (subscription.get() == row)
            return subscription;
    }
    return nullptr;
}

void SubscriptionsDialogModel::refresh(QObject* row)
{
    // The cast also turns away a null row; it checks the type, not whether the row is still
    // listed.
    if (m_viewModel && qobject_cast<SubscriptionEntry*>(row))
        m_viewModel->RefreshSubscriptionCommand()->Execute(QVariant::fromValue(row));
}

void SubscriptionsDialogModel::refreshAll()
{
    if (m_viewModel)
        m_viewModel->RefreshAllCommand()->Execute();
}

void SubscriptionsDialogModel::remove(QObject* row)
{
    if (m_viewModel && qobject_cast<SubscriptionEntry*>(row))
        m_viewModel->DeleteSubscriptionCommand()->Execute(QVariant::fromValue(row));
}

void SubscriptionsDialogModel::beginEdit(QObject* row)
{
    // Holding the shared pointer keeps the entry alive even if it leaves the list while its panel
    // is open. An unknown or null row clears the form, and the signal goes out either way so that
    // the fields empty.
    m_editing = find(row);
    if (m_editing)
        m_edit.emplace(*m_editing);
    else
        m_edit.reset();
    emit editChanged();
}

bool SubscriptionsDialogModel::confirmEdit()
{
    if (!m_viewModel || !m_edit || !m_editing)
        return false;
    const std::optional<SubscriptionEditForm::Commit> commit = m_edit->Confirm();
    if (!commit)
        return false;
    // The returned task is dropped: a QCoro task runs on without its handle, and runEdit() catches
    // what it throws. The form and m_editing stay set until the next beginEdit().
    runEdit(m_viewModel->CommitEditAsync(m_editing, commit->Url, commit->Name, commit->IntervalMinutes));
    return true;
}
