/*
 * Passes the dialog's input to the form and announces changes with one shared signal, on which the
 * bindings read the form again.
 */
#include "app/LocalPortDialogModel.h"

LocalPortDialogModel::LocalPortDialogModel(int port, bool allowLan, NullableString lanAddress, QObject* parent)
    : QObject(parent)
    , m_form(port, allowLan, std::move(lanAddress))
{}

QString LocalPortDialogModel::portText() const
{
    const auto value = m_form.PortValue();
    return value ? QString::number(static_cast<qint64>(*value)) : QString();
}

void LocalPortDialogModel::setAllowLan(bool allow)
{
    if (allow == m_form.AllowLan())
        return;
    m_form.SetAllowLan(allow);
    emit changed();
}

void LocalPortDialogModel::setPortText(const QString& text)
{
    m_form.SetPortText(text);
    // Sent even when the form's value stays the same, so the field drops typed text that the form
    // did not keep.
    emit changed();
}

void LocalPortDialogModel::step(int delta)
{
    m_form.SetPortValue(m_form.CurrentPortValue() + delta);
    emit changed();
}
