/*
 * Forwards the dialog's choices to the form it holds and emits changed() after each step, so that
 * bound properties are read again. Label lists are localised once from fixed keys, while browsing
 * runs as a coroutine that reports twice: when picking starts and when it ends.
 */
#include "app/AddRuleDialogModel.h"

#include "system/Loc.h"

namespace {
QStringList textsOf(const QStringList& keys)
{
    QStringList texts;
    for (const QString& key : keys)
        texts << Loc::GetString(key);
    return texts;
}
} // namespace

AddRuleDialogModel::AddRuleDialogModel(const CustomRoutingRule* rule, IFilePicker& picker, QObject* parent)
    : QObject(parent)
    , m_form(rule)
    , m_picker(picker)
{}

QStringList AddRuleDialogModel::typeLabels()
{
    return textsOf({QStringLiteral("AddRule_TypeDomain"), QStringLiteral("AddRule_TypeIp"), QStringLiteral("AddRule_TypeProcess")});
}

QStringList AddRuleDialogModel::outboundLabels()
{
    return textsOf(
        {QStringLiteral("AddRule_OutboundProxy"), QStringLiteral("AddRule_OutboundDirect"), QStringLiteral("AddRule_OutboundBlock")});
}

QStringList AddRuleDialogModel::browseFormatLabels()
{
    return textsOf({QStringLiteral("AddRule_FormatName"), QStringLiteral("AddRule_FormatPath"), QStringLiteral("AddRule_FormatFolder")});
}

void AddRuleDialogModel::setTypeIndex(int index)
{
    m_form.SetTypeIndex(index);
    emit changed();
}

void AddRuleDialogModel::setOutboundIndex(int index)
{
    m_form.SetOutboundIndex(index);
    emit changed();
}

void AddRuleDialogModel::setBrowseFormatIndex(int index)
{
    m_form.SetBrowseFormatIndex(index);
    emit changed();
}

bool AddRuleDialogModel::tryAccept()
{
    const bool accepted = m_form.TryAccept();
    // Sent on refusal too, because the form's error text may have changed.
    emit changed();
    return accepted;
}

void AddRuleDialogModel::browse()
{
    BrowseAsync();
}

QCoro::Task<void> AddRuleDialogModel::BrowseAsync()
{
    // The form enters its picking state before the picker answers.
    const auto alive = m_lifetime.alive();
    // QCoro tasks start when called, so the form is already picking when changed() goes out;
    // awaiting the call directly would delay that signal until the picker closed.
    QCoro::Task<void> browsing = m_form.BrowseAsync(m_picker);
    emit changed();
    co_await std::move(browsing);
    if (!alive)
        co_return;
    emit changed();
    emit valuesReplaced();
}
