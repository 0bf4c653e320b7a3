/*
 * Keeps the port as an optional double within 1024..65535 and converts it to an integer only when
 * it is read. Typed text and spin-button values both end in m_port. The address row, the copy text
 * and the result all take CurrentPortValue, so they agree on one port.
 */
#include "viewmodels/forms/LocalPortForm.h"

#include "viewmodels/forms/NumberBoxInput.h"

#include <algorithm>
#include <cmath>

LocalPortForm::LocalPortForm(int port, bool allowLan, NullableString lanAddress)
    : m_openedPort(port)
    , m_port(std::clamp(port, MinimumPort, MaximumPort))
    , m_allowLan(allowLan)
    , m_lanAddress(std::move(lanAddress))
{}

void LocalPortForm::SetPortText(QStringView text)
{
    m_port = NumberBoxInput::Commit(text, m_port, MinimumPort, MaximumPort);
}

void LocalPortForm::SetPortValue(std::optional<double> value)
{
    // NaN would pass through clamp, since its comparisons are all false, so it counts as an
    // emptied field.
    if (value && !std::isnan(*value))
        m_port = std::clamp(*value, double(MinimumPort), double(MaximumPort));
    else
        m_port.reset();
}

int LocalPortForm::CurrentPortValue() const
{
    return NumberBoxInput::ToInt(m_port, m_openedPort);
}

FormText LocalPortForm::RangeHint() const
{
    return FormText{QStringLiteral("EditPort_Range"), {MinimumPort, MaximumPort}};
}

QString LocalPortForm::CopyText() const
{
    if (!CopyButtonVisible())
        return QString();
    // CopyButtonVisible has established that the address exists, so it can be dereferenced here.
    return *m_lanAddress + QLatin1Char(':') + QString::number(CurrentPortValue());
}

FormText LocalPortForm::LanAddressText() const
{
    if (!m_lanAddress)
        return FormText{QStringLiteral("EditPort_LanUnavailable"), {}};
    return FormText{QStringLiteral("EditPort_LanAddress"), {*m_lanAddress + QLatin1Char(':') + QString::number(CurrentPortValue())}};
}

std::optional<LocalPortChoice> LocalPortForm::Result(DialogButton button) const
{
    if (button != DialogButton::Primary)
        return std::nullopt;
    return LocalPortChoice{CurrentPortValue(), m_allowLan};
}
