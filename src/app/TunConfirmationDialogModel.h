#pragma once

#include "viewmodels/forms/TunConfirmationForm.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// What the TUN confirmation binds to: the form's options as properties, the
// user's input forwarded to it. The rules stay in the form.
class TunConfirmationDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog service")
    Q_PROPERTY(QString mtuText READ mtuText NOTIFY changed)
    Q_PROPERTY(QStringList interfaceLabels READ interfaceLabels CONSTANT)
    Q_PROPERTY(int selectedInterfaceIndex READ selectedInterfaceIndex WRITE setSelectedInterfaceIndex NOTIFY changed)
    Q_PROPERTY(bool ipv6Enabled READ ipv6Enabled WRITE setIpv6Enabled NOTIFY changed)
    Q_PROPERTY(bool leakGuardEnabled READ leakGuardEnabled WRITE setLeakGuardEnabled NOTIFY changed)
    Q_PROPERTY(bool moreOptionsVisible READ moreOptionsVisible NOTIFY changed)

public:
    TunConfirmationDialogModel(const AppSettings& settings, INetworkInterfaces* interfaces, QObject* parent = nullptr);

    const TunConfirmationForm& form() const { return m_form; }

    // The MTU field as it shows once the user leaves it; empty when emptied.
    QString mtuText() const;
    QStringList interfaceLabels() const;
    int selectedInterfaceIndex() const { return m_form.SelectedInterfaceIndex(); }
    void setSelectedInterfaceIndex(int index);
    bool ipv6Enabled() const { return m_form.Ipv6Enabled(); }
    void setIpv6Enabled(bool on);
    bool leakGuardEnabled() const { return m_form.LeakGuardEnabled(); }
    void setLeakGuardEnabled(bool on);
    bool moreOptionsVisible() const { return m_form.MoreOptionsVisible(); }

    Q_INVOKABLE void setMtuText(const QString& text);
    Q_INVOKABLE void toggleMoreOptions();

signals:
    void changed();

private:
    TunConfirmationForm m_form;
};
