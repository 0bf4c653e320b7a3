#pragma once

#include "models/CustomRoutingRule.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

// The custom-rules window's rows: one per rule, in list order, with what the row
// shows of it (roles summary, details, outbound, outboundText, domainVisible,
// ipVisible, processVisible). The rows are a snapshot taken by SetRules; the
// window takes a new one whenever its editor's list changes.
class CustomRuleRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the custom-rules window")
public:
    using RulePtr = std::shared_ptr<CustomRoutingRule>;

    explicit CustomRuleRowsModel(QObject* parent = nullptr);

    void SetRules(const QList<RulePtr>& rules);
    // The row of one rule, keyed by role name.
    static QVariantMap Row(const CustomRoutingRule& rule);
    QVariantMap RowAt(int row) const { return m_rows.value(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<QVariantMap> m_rows;
};
