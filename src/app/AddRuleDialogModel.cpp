#include "app/AddRuleDialogModel.h"

#include "system/Loc.h"

namespace {
QStringList textsOf(std::initializer_list<const char*> keys)
{
    QStringList texts;
    for (const char* key : keys)
        texts << Loc::GetString(QString::fromLatin1(key));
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
    return textsOf({"AddRule_TypeDomain", "AddRule_TypeIp", "AddRule_TypeProcess"});
}

QStringList AddRuleDialogModel::outboundLabels()
{
    return textsOf({"AddRule_OutboundProxy", "AddRule_OutboundDirect", "AddRule_OutboundBlock"});
}

QStringList AddRuleDialogModel::browseFormatLabels()
{
    return textsOf({"AddRule_FormatName", "AddRule_FormatPath", "AddRule_FormatFolder"});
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
    QCoro::Task<void> browsing = m_form.BrowseAsync(m_picker);
    emit changed();
    co_await std::move(browsing);
    emit changed();
    emit valuesReplaced();
}
