/*
 * Translates between the editor's controls, which speak in list indexes and field names, and the
 * ServerEditorForm that holds the state. Choice and switch setters write to the form and then emit
 * changed(), which makes the bound properties read the form again, as one choice can affect
 * others. Text and number edits go to the form without that signal. Nothing reaches the server
 * entry from here until save() passes it to the form.
 */
#include "app/ServerEditorDialogModel.h"

#include "models/ServerEntry.h"
#include "viewmodels/forms/NumberBoxInput.h"

// m_form is declared before m_edited, so it is initialised first and reads the pointer before the
// move empties it. Swapping the two members would hand the form a null entry, as if a server were
// being added.
ServerEditorDialogModel::ServerEditorDialogModel(ServerPtr edited, QObject* parent)
    : QObject(parent)
    , m_form(edited.get())
    , m_edited(std::move(edited))
{}

QStringList ServerEditorDialogModel::protocolLabels()
{
    QStringList labels;
    for (const QString& code : ServerEditorForm::ProtocolCodes())
        labels << ServerEntry::GetDisplayProtocol(code);
    return labels;
}

// value() turns an index outside the list, such as the -1 of an empty selection, into an empty
// string instead of failing; the form then gets that string. The cipher, transport and security
// setters work the same way.
void ServerEditorDialogModel::setProtocolIndex(int index)
{
    m_form.SelectProtocol(ServerEditorForm::ProtocolCodes().value(index));
    emit changed();
}

// Gives -1, no selection, both when the form has no cipher and when its cipher is not among the
// choices.
int ServerEditorDialogModel::cipherIndex() const
{
    return m_form.Cipher() ? int(m_form.CipherChoices().indexOf(*m_form.Cipher())) : -1;
}

void ServerEditorDialogModel::setCipherIndex(int index)
{
    m_form.SelectCipher(m_form.CipherChoices().value(index));
    emit changed();
}

void ServerEditorDialogModel::setTransportIndex(int index)
{
    m_form.SelectTransport(ServerEditorForm::Transports().value(index));
    emit changed();
}

// An index outside the list leaves the mode as it was; changed() is still emitted, so the control
// goes back to showing the form's mode.
void ServerEditorDialogModel::setXhttpModeIndex(int index)
{
    const QStringList modes = ServerEditorForm::XhttpModeChoices();
    if (index >= 0 && index < modes.size())
        m_form.SelectXhttpMode(modes.at(index));
    emit changed();
}

// The security choices can change with the form's state, so an index only has meaning against the
// list as it is now.
void ServerEditorDialogModel::setSecurityIndex(int index)
{
    m_form.SelectSecurity(m_form.SecurityChoices().value(index));
    emit changed();
}

// The keys are the names the views look up, so renaming one breaks its binding without a compile
// error. Two differ from the plain pattern: PinnedPeerCertSha256 is fed from PinnedCertificate,
// and WireGuard covers its whole group.
QVariantMap ServerEditorDialogModel::shown() const
{
    const ServerEditorVisibility& v = m_form.Visibility();
    return {
        {QStringLiteral("Transport"), v.Transport},
        {QStringLiteral("Security"), v.Security},
        {QStringLiteral("Cipher"), v.Cipher},
        {QStringLiteral("Username"), v.Username},
        {QStringLiteral("Password"), v.Password},
        {QStringLiteral("Uuid"), v.Uuid},
        {QStringLiteral("AlterId"), v.AlterId},
        {QStringLiteral("Path"), v.Path},
        {QStringLiteral("WsHost"), v.WsHost},
        {QStringLiteral("XhttpMode"), v.XhttpMode},
        {QStringLiteral("XhttpExtra"), v.XhttpExtra},
        {QStringLiteral("Sni"), v.Sni},
        {QStringLiteral("Fingerprint"), v.Fingerprint},
        {QStringLiteral("AllowInsecure"), v.AllowInsecure},
        {QStringLiteral("UseSystemCa"), v.UseSystemCa},
        {QStringLiteral("PinnedPeerCertSha256"), v.PinnedCertificate},
        {QStringLiteral("EchConfigList"), v.EchConfigList},
        {QStringLiteral("PublicKey"), v.PublicKey},
        {QStringLiteral("ShortId"), v.ShortId},
        {QStringLiteral("SpiderX"), v.SpiderX},
        {QStringLiteral("Flow"), v.Flow},
        {QStringLiteral("VlessEncryption"), v.VlessEncryption},
        {QStringLiteral("WireGuard"), v.WireGuard},
    };
}

void ServerEditorDialogModel::setAllowInsecure(bool on)
{
    m_form.Fields().AllowInsecure = on;
    emit changed();
}

void ServerEditorDialogModel::setUseSystemCa(bool on)
{
    m_form.Fields().UseSystemCa = on;
    emit changed();
}

// The one table behind reading and writing text fields; a new text field needs a row here. Names
// match exactly, including case, and an unknown name gives null. The pointers lead into m_form and
// must not outlive it. Port, AlterId and WgMtu are numbers and go through numberText and
// setNumberText.
QString* ServerEditorDialogModel::textField(const QString& field)
{
    ServerEditorFields& f = m_form.Fields();
    const std::pair<const char*, QString*> fields[] = {
        {"Name", &f.Name},
        {"Host", &f.Host},
        {"Username", &f.Username},
        {"Password", &f.Password},
        {"Uuid", &f.Uuid},
        {"Path", &f.Path},
        {"WsHost", &f.WsHost},
        {"XhttpExtra", &f.XhttpExtra},
        {"Sni", &f.Sni},
        {"Fingerprint", &f.Fingerprint},
        {"PinnedPeerCertSha256", &f.PinnedPeerCertSha256},
        {"EchConfigList", &f.EchConfigList},
        {"PublicKey", &f.PublicKey},
        {"ShortId", &f.ShortId},
        {"SpiderX", &f.SpiderX},
        {"Flow", &f.Flow},
        {"VlessEncryption", &f.VlessEncryption},
        {"WgPrivateKey", &f.WgPrivateKey},
        {"WgPublicKey", &f.WgPublicKey},
        {"WgPreSharedKey", &f.WgPreSharedKey},
        {"WgLocalAddress", &f.WgLocalAddress},
        {"WgReserved", &f.WgReserved},
        {"Finalmask", &f.Finalmask},
    };
    for (const auto& [name, value] : fields) {
        if (field == QLatin1String(name))
            return value;
    }
    return nullptr;
}

QString ServerEditorDialogModel::fieldText(const QString& field) const
{
    // The cast only lets this const method share the lookup table; the field is read, not changed.
    const QString* value = const_cast<ServerEditorDialogModel*>(this)->textField(field);
    return value ? *value : QString();
}

// An unknown name is ignored. No changed() follows, because the text box already shows what was
// typed.
void ServerEditorDialogModel::setFieldText(const QString& field, const QString& text)
{
    if (QString* value = textField(field))
        *value = text;
}

// An unknown name gives the same empty text as an emptied field.
QString ServerEditorDialogModel::numberText(const QString& field) const
{
    const ServerEditorFields& f = m_form.Fields();
    const std::optional<double> value = field == QLatin1String("Port") ? f.Port
        : field == QLatin1String("AlterId")                            ? f.AlterId
        : field == QLatin1String("WgMtu")                              ? f.WgMtu
                                                                       : std::nullopt;
    return value ? QString::number(NumberBoxInput::ToInt(value)) : QString();
}

void ServerEditorDialogModel::setNumberText(const QString& field, const QString& text)
{
    if (field == QLatin1String("Port"))
        m_form.SetPortText(text);
    else if (field == QLatin1String("AlterId"))
        m_form.SetAlterIdText(text);
    else if (field == QLatin1String("WgMtu"))
        m_form.SetWgMtuText(text);
}

void ServerEditorDialogModel::stepNumber(const QString& field, int delta)
{
    const QString current = numberText(field);
    // Port "443" with delta 1 becomes "444", and an empty field becomes "1". The sum is 64-bit, so
    // stepping up from 2147483647 gives "2147483648" for the form's rule to judge instead of
    // overflowing.
    setNumberText(field, QString::number(qint64(current.isEmpty() ? 0 : current.toInt()) + delta));
}

void ServerEditorDialogModel::togglePasswordRevealed()
{
    m_form.TogglePasswordRevealed();
    emit changed();
}
