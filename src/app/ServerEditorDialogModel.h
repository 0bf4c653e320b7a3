#pragma once

#include "viewmodels/forms/ServerEditorForm.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

// What the server editor binds to: the form's choices, the shown controls and
// the typed fields by name. Text boxes are filled once when they appear and
// report every edit; the rules (visibility, security choices, Save) stay in the
// form.
class ServerEditorDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog service")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList protocolLabels READ protocolLabels CONSTANT)
    Q_PROPERTY(int protocolIndex READ protocolIndex WRITE setProtocolIndex NOTIFY changed)
    Q_PROPERTY(QStringList cipherChoices READ cipherChoices CONSTANT)
    Q_PROPERTY(int cipherIndex READ cipherIndex WRITE setCipherIndex NOTIFY changed)
    Q_PROPERTY(QStringList transportChoices READ transportChoices CONSTANT)
    Q_PROPERTY(int transportIndex READ transportIndex WRITE setTransportIndex NOTIFY changed)
    Q_PROPERTY(QStringList xhttpModeChoices READ xhttpModeChoices CONSTANT)
    Q_PROPERTY(int xhttpModeIndex READ xhttpModeIndex WRITE setXhttpModeIndex NOTIFY changed)
    Q_PROPERTY(QStringList securityChoices READ securityChoices NOTIFY changed)
    Q_PROPERTY(int securityIndex READ securityIndex WRITE setSecurityIndex NOTIFY changed)
    // Control name -> shown; the names are the fields' own (Cipher, Transport,
    // Security, Username, ..., WireGuard for the six WireGuard fields).
    Q_PROPERTY(QVariantMap shown READ shown NOTIFY changed)
    Q_PROPERTY(bool allowInsecure READ allowInsecure WRITE setAllowInsecure NOTIFY changed)
    Q_PROPERTY(bool useSystemCa READ useSystemCa WRITE setUseSystemCa NOTIFY changed)
    Q_PROPERTY(bool passwordRevealed READ passwordRevealed NOTIFY changed)
    Q_PROPERTY(QString passwordRevealToolTip READ passwordRevealToolTip NOTIFY changed)

public:
    using ServerPtr = std::shared_ptr<ServerEntry>;

    explicit ServerEditorDialogModel(ServerPtr edited, QObject* parent = nullptr);

    const ServerEditorForm& form() const { return m_form; }
    // The edited entry written by the form, or a new one when adding.
    ServerPtr save() const { return m_form.Save(m_edited); }

    QString title() const { return m_form.Title().Text(); }
    static QStringList protocolLabels();
    int protocolIndex() const { return m_form.ProtocolIndex(); }
    void setProtocolIndex(int index);
    QStringList cipherChoices() const { return m_form.CipherChoices(); }
    int cipherIndex() const;
    void setCipherIndex(int index);
    static QStringList transportChoices() { return ServerEditorForm::Transports(); }
    int transportIndex() const { return int(ServerEditorForm::Transports().indexOf(m_form.Transport())); }
    void setTransportIndex(int index);
    static QStringList xhttpModeChoices() { return ServerEditorForm::XhttpModeChoices(); }
    int xhttpModeIndex() const { return int(ServerEditorForm::XhttpModeChoices().indexOf(m_form.XhttpMode())); }
    void setXhttpModeIndex(int index);
    QStringList securityChoices() const { return m_form.SecurityChoices(); }
    int securityIndex() const { return int(m_form.SecurityChoices().indexOf(m_form.Security())); }
    void setSecurityIndex(int index);
    QVariantMap shown() const;
    bool allowInsecure() const { return m_form.Fields().AllowInsecure; }
    void setAllowInsecure(bool on);
    bool useSystemCa() const { return m_form.Fields().UseSystemCa; }
    void setUseSystemCa(bool on);
    bool passwordRevealed() const { return m_form.IsPasswordRevealed(); }
    QString passwordRevealToolTip() const { return m_form.PasswordRevealToolTip().Text(); }

    // A text field by its name (Name, Host, Password, Finalmask, ...).
    Q_INVOKABLE QString fieldText(const QString& field) const;
    Q_INVOKABLE void setFieldText(const QString& field, const QString& text);
    // A number field (Port, AlterId, WgMtu): its value as digits, empty when
    // emptied; typed text goes through the box's own rule.
    Q_INVOKABLE QString numberText(const QString& field) const;
    Q_INVOKABLE void setNumberText(const QString& field, const QString& text);
    // The spin buttons: one step up or down, through the same rule as typing
    // (an emptied field counts from 0).
    Q_INVOKABLE void stepNumber(const QString& field, int delta);
    Q_INVOKABLE void togglePasswordRevealed();

signals:
    void changed();

private:
    QString* textField(const QString& field);

    ServerEditorForm m_form;
    ServerPtr m_edited;
};
