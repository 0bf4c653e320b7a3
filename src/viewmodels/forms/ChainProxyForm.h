#pragma once

#include "viewmodels/forms/FormText.h"

#include <QList>
#include <QString>

#include <memory>

class ServerEntry;

// The chain-proxy dialog's content: a chain server names an entry server and an
// exit server among the user's other servers. Save goes through TryCreateOrUpdate;
// the dialog stays open while it fails.
class ChainProxyForm
{
public:
    using ServerPtr = std::shared_ptr<ServerEntry>;

    // `servers`: every server (chains are not offered); `edited`: the chain to
    // edit, or null to make a new one.
    ChainProxyForm(const QList<ServerPtr>& servers, ServerPtr edited);

    bool IsEditing() const { return m_edited != nullptr; }
    FormText Title() const;

    // The servers both lists offer, in the given order.
    const QList<ServerPtr>& Candidates() const { return m_candidates; }

    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    // Positions in Candidates(); -1 for no selection.
    int EntryIndex() const { return m_entryIndex; }
    void SetEntryIndex(int index) { m_entryIndex = index; }
    int ExitIndex() const { return m_exitIndex; }
    void SetExitIndex(int index) { m_exitIndex = index; }

    // Checks the form (only the first failing check is shown) and, when it is
    // valid, fills the edited chain in place or a new one and hands it out.
    bool TryCreateOrUpdate(ServerPtr& entry);

    bool ErrorVisible() const { return !m_error.IsEmpty(); }
    FormText Error() const { return m_error; }

private:
    ServerPtr Selected(int index) const;
    bool Fail(const QString& key);

    ServerPtr m_edited;
    QList<ServerPtr> m_candidates;
    QString m_name;
    int m_entryIndex = -1;
    int m_exitIndex = -1;
    FormText m_error;
};
