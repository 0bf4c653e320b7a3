#pragma once

#include "util/NullableString.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/forms/DialogButton.h"
#include "viewmodels/forms/FormText.h"

#include <QStringView>

#include <optional>

// The local-port dialog: the port of the core's local inbound, whether other
// machines on the LAN may use it, and the address at which they would reach it.
class LocalPortForm
{
public:
    static constexpr int MinimumPort = 1024;
    static constexpr int MaximumPort = 65535;

    // `lanAddress` is the machine's LAN address, taken once when the dialog is
    // built (none when it has none). A port outside the range is brought into it,
    // as the port field does with any value it is given.
    LocalPortForm(int port, bool allowLan, NullableString lanAddress);

    // The port field; no value when the user emptied it.
    std::optional<double> PortValue() const { return m_port; }
    // What the user typed: text that is no number keeps the previous value, a
    // number outside the range goes to the nearer bound, blank empties the field.
    void SetPortText(QStringView text);
    // The value as the spin buttons set it (brought into the range).
    void SetPortValue(std::optional<double> value);
    // The field cut toward zero; the port the dialog was opened with when emptied.
    int CurrentPortValue() const;

    bool AllowLan() const { return m_allowLan; }
    void SetAllowLan(bool allow) { m_allowLan = allow; }

    FormText RangeHint() const;

    // The LAN address row: hidden while LAN access is off.
    bool LanRowVisible() const { return m_allowLan; }
    // "EditPort_LanAddress" with address:port, or "EditPort_LanUnavailable".
    FormText LanAddressText() const;
    bool CopyButtonVisible() const { return m_allowLan && m_lanAddress.has_value(); }
    // address:port; empty when there is nothing to copy.
    QString CopyText() const;

    // What the dialog gives back when closed with `button`: the choice for the
    // primary button, nothing otherwise.
    std::optional<LocalPortChoice> Result(DialogButton button) const;

private:
    int m_openedPort;
    std::optional<double> m_port;
    bool m_allowLan;
    NullableString m_lanAddress;
};
