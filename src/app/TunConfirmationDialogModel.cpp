/*
 * Puts the TUN confirmation form behind QML properties. Getters read the form directly; each
 * setter forwards to it and then emits the shared changed(), so one edit refreshes every property
 * that notifies.
 */
#include "app/TunConfirmationDialogModel.h"

#include "system/Loc.h"

TunConfirmationDialogModel::TunConfirmationDialogModel(const AppSettings& settings, INetworkInterfaces* interfaces, QObject* parent)
    : QObject(parent)
    , m_form(settings, interfaces)
{}

QString TunConfirmationDialogModel::mtuText() const
{
    const auto value = m_form.MtuValue();
    // Up to 12 significant digits without trailing zeros: 1500.0 shows as "1500".
    return value ? QString::number(*value, 'g', 12) : QString();
}

QStringList TunConfirmationDialogModel::interfaceLabels() const
{
    QStringList labels;
    // Labels keep the order of the form's choices; only the automatic one is translated.
    for (const TunInterfaceChoice& choice : m_form.InterfaceChoices())
        labels << (choice.IsAutomatic ? Loc::GetString(QStringLiteral("Tun_AutoInterfaceLabel")) : choice.Tag);
    return labels;
}

void TunConfirmationDialogModel::setSelectedInterfaceIndex(int index)
{
    m_form.SetSelectedInterfaceIndex(index);
    emit changed();
}

void TunConfirmationDialogModel::setIpv6Enabled(bool on)
{
    m_form.SetIpv6Enabled(on);
    emit changed();
}

void TunConfirmationDialogModel::setLeakGuardEnabled(bool on)
{
    m_form.SetLeakGuardEnabled(on);
    emit changed();
}

void TunConfirmationDialogModel::setMtuText(const QString& text)
{
    m_form.SetMtuText(text);
    // Emitted even if the form's value did not move, so bindings re-read what it holds instead of
    // what was typed.
    emit changed();
}

void TunConfirmationDialogModel::toggleMoreOptions()
{
    m_form.ToggleMoreOptions();
    emit changed();
}
