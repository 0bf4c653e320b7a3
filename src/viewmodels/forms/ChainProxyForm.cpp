/*
 * Backs the dialog that makes or edits a chain of two servers. The constructor filters the servers
 * down to the candidates and finds the edited chain's hops among them; the dialog then works with
 * positions in that list. TryCreateOrUpdate turns the positions back into servers, checks them and
 * writes their ids, not the servers themselves, into the chain entry.
 */
#include "viewmodels/forms/ChainProxyForm.h"

#include "models/ServerEntry.h"
#include "util/TextRules.h"

namespace {

// Gives -1, the value for no selection, both for a null id and for one that no candidate has.
int indexOfId(const QList<ChainProxyForm::ServerPtr>& candidates, const NullableString& id)
{
    if (!id)
        return -1;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (candidates.at(i)->Id() == *id)
            return int(i);
    }
    return -1;
}

} // namespace

ChainProxyForm::ChainProxyForm(const QList<ServerPtr>& servers, ServerPtr edited) : m_edited(std::move(edited))
{
    // Chains are left out whatever the case of their protocol text, so a chain cannot name itself
    // or another chain as a hop. A server without a protocol stays in, and null pointers are
    // skipped.
    for (const ServerPtr& server : servers) {
        if (server && !TextRules::EqualsIgnoreCase(server->Protocol().value_or(QString()), u"chain"))
            m_candidates.append(server);
    }
    if (m_edited) {
        m_name = m_edited->Name().value_or(QString());
        // A hop that was deleted (or is itself a chain) leaves its list empty.
        m_entryIndex = indexOfId(m_candidates, m_edited->ChainEntryServerId());
        m_exitIndex = indexOfId(m_candidates, m_edited->ChainExitServerId());
    }
}

FormText ChainProxyForm::Title() const
{
    return FormText{IsEditing() ? QStringLiteral("ChainProxy_EditTitle") : QStringLiteral("ChainProxy_AddTitle"), {}};
}

ChainProxyForm::ServerPtr ChainProxyForm::Selected(int index) const
{
    return index >= 0 && index < m_candidates.size() ? m_candidates.at(index) : nullptr;
}

bool ChainProxyForm::Fail(const QString& key)
{
    m_error = FormText{key, {}};
    return false;
}

// Nothing is written to the edited chain until all checks have passed, so a failed save leaves it
// as it was and entry null.
bool ChainProxyForm::TryCreateOrUpdate(ServerPtr& entry)
{
    entry.reset();
    m_error = FormText{};

    const QString name = TextRules::Trim(m_name);
    if (name.isEmpty())
        return Fail(QStringLiteral("ChainProxy_NameRequired"));
    const ServerPtr entryServer = Selected(m_entryIndex);
    if (!entryServer)
        return Fail(QStringLiteral("ChainProxy_EntryRequired"));
    const ServerPtr exitServer = Selected(m_exitIndex);
    if (!exitServer)
        return Fail(QStringLiteral("ChainProxy_ExitRequired"));
    // Compares ids and not positions, so two candidates that share an id are refused as well.
    if (entryServer->Id() == exitServer->Id())
        return Fail(QStringLiteral("ChainProxy_EntryExitSame"));

    // When editing, the caller's own object is changed and handed back, so other holders of that
    // pointer see the new values at once.
    ServerPtr target = m_edited ? m_edited : std::make_shared<ServerEntry>();
    target->SetName(name);
    target->SetSubscriptionId(QString());
    target->SetProtocol(QStringLiteral("chain"));
    // The chain has no address of its own; its hops are found through the two ids set below.
    target->SetHost(QString());
    target->SetPort(0);
    target->SetChainEntryServerId(entryServer->Id());
    target->SetChainExitServerId(exitServer->Id());
    entry = std::move(target);
    return true;
}
