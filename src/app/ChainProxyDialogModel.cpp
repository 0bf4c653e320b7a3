/*
 * Puts a ChainProxyForm behind QML properties: the setters hand each value to the form and emit
 * one shared changed(), so the view re-reads the name, both indexes and the error text together.
 * trySave() lets the form build the chain and keeps the result for saved().
 */
#include "app/ChainProxyDialogModel.h"

#include "models/ServerEntry.h"

ChainProxyDialogModel::ChainProxyDialogModel(const QList<ServerPtr>& servers, ServerPtr edited, QObject* parent)
    : QObject(parent)
    , m_form(servers, std::move(edited))
{}

void ChainProxyDialogModel::setName(const QString& name)
{
    if (name == m_form.Name())
        return;
    m_form.SetName(name);
    emit changed();
}

// Keeps the order of Candidates(), as both protocol lists do, so one row number fits all three; a
// missing name becomes an empty string, not a skipped row.
QStringList ChainProxyDialogModel::candidateNames() const
{
    QStringList names;
    for (const ServerPtr& server : m_form.Candidates())
        names << server->Name().value_or(QString());
    return names;
}

QStringList ChainProxyDialogModel::candidateProtocols() const
{
    QStringList protocols;
    for (const ServerPtr& server : m_form.Candidates())
        protocols << server->DisplayProtocol();
    return protocols;
}

QStringList ChainProxyDialogModel::candidateProtocolKeys() const
{
    QStringList protocols;
    for (const ServerPtr& server : m_form.Candidates())
        protocols << server->Protocol().value_or(QString());
    return protocols;
}

void ChainProxyDialogModel::setEntryIndex(int index)
{
    m_form.SetEntryIndex(index);
    emit changed();
}

void ChainProxyDialogModel::setExitIndex(int index)
{
    m_form.SetExitIndex(index);
    emit changed();
}

// A refusal leaves m_saved as it was.
bool ChainProxyDialogModel::trySave()
{
    ServerPtr entry;
    const bool ok = m_form.TryCreateOrUpdate(entry);
    if (ok)
        m_saved = entry;
    emit changed();
    return ok;
}
