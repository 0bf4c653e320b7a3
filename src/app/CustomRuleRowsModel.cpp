/*
 * Turns routing rules into rows of named values for a view. One ordered list of role names ties
 * the parts together: a name's position gives its role number, and the same name is the key in
 * each row's map. Filling the rows copies the values out, so reads no longer touch the rules.
 */
#include "app/CustomRuleRowsModel.h"

#include "app/CustomRulesWindowController.h"
#include "models/Visibility.h"

namespace {
const QList<QByteArray>& ruleRowRoles()
{
    // The names must match the keys written by Row; a name without a key there would read as an
    // invalid QVariant.
    static const QList<QByteArray> roles{"summary", "details", "outbound", "outboundText", "domainVisible", "ipVisible", "processVisible"};
    return roles;
}
} // namespace

CustomRuleRowsModel::CustomRuleRowsModel(QObject* parent) : QAbstractListModel(parent)
{}

void CustomRuleRowsModel::SetRules(const QList<RulePtr>& rules)
{
    // The reset brackets the whole swap, so attached views discard their old indexes instead of
    // reading rows that are half replaced. The entries must not be null.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(rules.size());
    for (const RulePtr& rule : rules)
        m_rows.append(Row(*rule));
    endResetModel();
}

QVariantMap CustomRuleRowsModel::Row(const CustomRoutingRule& rule)
{
    // A rule without an outbound tag shows as an empty string, in both outbound roles.
    const QString outbound = rule.OutboundTag.value_or(QString());
    return {
        {QStringLiteral("summary"), rule.MatchSummary()},
        {QStringLiteral("details"), rule.MatchDetails()},
        {QStringLiteral("outbound"), outbound},
        {QStringLiteral("outboundText"), CustomRulesWindowController::OutboundText(outbound)},
        {QStringLiteral("domainVisible"), rule.DomainVisibility() == Visibility::Visible},
        {QStringLiteral("ipVisible"), rule.IpVisibility() == Visibility::Visible},
        {QStringLiteral("processVisible"), rule.ProcessVisibility() == Visibility::Visible},
    };
}

int CustomRuleRowsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, which is a row, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CustomRuleRowsModel::data(const QModelIndex& index, int role) const
{
    // Qt::UserRole + 2 gives key 2, "outbound"; a built-in role such as Qt::DisplayRole gives a
    // negative key and is turned away below.
    const int key = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || key < 0 || key >= ruleRowRoles().size())
        return {};
    return m_rows.at(index.row()).value(QString::fromLatin1(ruleRowRoles().at(key)));
}

QHash<int, QByteArray> CustomRuleRowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < ruleRowRoles().size(); ++i)
        names.insert(Qt::UserRole + i, ruleRowRoles().at(i));
    return names;
}
