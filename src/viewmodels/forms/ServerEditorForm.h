#pragma once

#include "viewmodels/forms/FormText.h"
#include "viewmodels/forms/ServerEditorFields.h"
#include "viewmodels/forms/ServerEditorVisibility.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ServerEntry;

// The rules of the server editor: one control per connection field, the controls
// that matter for the chosen protocol, transport and security, and the Save that
// writes every field back and then clears what the chosen combination does not use.
// It validates nothing. The form works on copies: the entry it was loaded from is
// only touched by Save.
class ServerEditorForm
{
public:
    // Loads an entry to edit, or the defaults of a new server for null.
    explicit ServerEditorForm(const ServerEntry* server = nullptr);

    bool IsEditing() const { return m_editing; }
    FormText Title() const;

    // The protocol codes in the order of the protocol choice.
    static const QStringList& ProtocolCodes();
    static const QStringList& DefaultCiphers();
    static const QStringList& Transports();
    // The empty choice followed by the xhttp modes.
    static QStringList XhttpModeChoices();
    // What the shown controls are for a combination (compared exactly).
    static ServerEditorVisibility ComputeVisibility(const QString& protocol, const QString& transport, const QString& security);

    ServerEditorFields& Fields() { return m_fields; }
    const ServerEditorFields& Fields() const { return m_fields; }

    // Number entry as typed: the field's range applies (a text that is no number
    // keeps the previous value, a blank text empties the field).
    void SetPortText(QStringView text);
    void SetAlterIdText(QStringView text);
    void SetWgMtuText(QStringView text);

    // The selected protocol code, "ss" when none is selected.
    QString Protocol() const;
    int ProtocolIndex() const;
    // The user picks a protocol: trojan and hysteria2 bring "tls" when no security
    // or "none" is selected; then the security choices and visibility follow.
    // A code that is not offered leaves the selection as it is.
    void SelectProtocol(const QString& code);

    const QStringList& CipherChoices() const { return m_ciphers; }
    const std::optional<QString>& Cipher() const { return m_cipher; }
    void SelectCipher(const QString& cipher);

    // The selected transport, "tcp" when none.
    QString Transport() const;
    void SelectTransport(const QString& transport);

    // The selected xhttp mode, the empty text when none.
    QString XhttpMode() const;
    void SelectXhttpMode(const QString& mode);

    const QStringList& SecurityChoices() const { return m_securities; }
    // The selected security, "none" when none.
    QString Security() const;
    void SelectSecurity(const QString& security);

    const ServerEditorVisibility& Visibility() const { return m_visibility; }
    void UpdateVisibility();
    void SyncSecurityChoices(const QString& protocol);

    // The password field shows its text only while revealed.
    bool IsPasswordRevealed() const { return m_passwordRevealed; }
    void SetPasswordRevealed(bool revealed) { m_passwordRevealed = revealed; }
    void TogglePasswordRevealed() { m_passwordRevealed = !m_passwordRevealed; }
    FormText PasswordRevealToolTip() const;

    // Save into `entry`, field by field through its setters, then the per-protocol
    // clearing.
    void SaveInto(ServerEntry& entry) const;
    // Save into the edited entry, or into a new one when `edited` is null.
    std::shared_ptr<ServerEntry> Save(std::shared_ptr<ServerEntry> edited) const;

    // The text a multi-line JSON field shows for a stored text: its line breaks
    // as the text controls keep them (LF).
    static QString JsonBoxText(const QString& stored);
    // A pinned certificate as stored: trimmed, colons and blanks removed.
    static QString NormalizePinnedCertificate(const QString& text);

private:
    bool m_editing = false;
    ServerEditorFields m_fields;
    std::optional<QString> m_protocol;
    QStringList m_ciphers;
    std::optional<QString> m_cipher;
    std::optional<QString> m_transport;
    std::optional<QString> m_xhttpMode;
    QStringList m_securities;
    std::optional<QString> m_security;
    ServerEditorVisibility m_visibility;
    bool m_passwordRevealed = false;
};
