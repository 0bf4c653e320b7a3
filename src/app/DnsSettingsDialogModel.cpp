/*
 * Forwards each edit and button press of the DNS dialog to the form it holds, then emits one
 * shared signal so that bindings read the form again. The text setters stop early when nothing
 * changes; the other setters and the preset and reset calls emit each time. The label lists come
 * from the form's static tables.
 */
#include "app/DnsSettingsDialogModel.h"

#include "system/Loc.h"

namespace {
// Keeps the order of the presets. A label is looked up in the string table only when it is a key;
// otherwise it is shown as it stands.
QStringList labelsOf(const QList<DnsPreset>& presets)
{
    QStringList labels;
    for (const DnsPreset& preset : presets)
        labels << (preset.LabelIsKey ? Loc::GetString(preset.Label) : preset.Label);
    return labels;
}
} // namespace

DnsSettingsDialogModel::DnsSettingsDialogModel(const AppSettings& settings, bool fakeDnsAvailable, QObject* parent)
    : QObject(parent)
    , m_form(settings, fakeDnsAvailable)
{}

void DnsSettingsDialogModel::setDirectServer(const QString& text)
{
    // A text field that writes back the value it has just read stops here instead of emitting
    // again.
    if (text == m_form.DirectServer())
        return;
    m_form.SetDirectServer(text);
    emit changed();
}

void DnsSettingsDialogModel::setProxyServer(const QString& text)
{
    if (text == m_form.ProxyServer())
        return;
    m_form.SetProxyServer(text);
    emit changed();
}

QStringList DnsSettingsDialogModel::directPresetLabels()
{
    return labelsOf(DnsSettingsForm::DirectPresets());
}

QStringList DnsSettingsDialogModel::proxyPresetLabels()
{
    return labelsOf(DnsSettingsForm::ProxyPresets());
}

QStringList DnsSettingsDialogModel::strategyLabels()
{
    QStringList labels;
    for (const QString& key : DnsSettingsForm::StrategyLabelKeys())
        labels << Loc::GetString(key);
    return labels;
}

void DnsSettingsDialogModel::setStrategyIndex(int index)
{
    m_form.SetStrategyIndex(index);
    emit changed();
}

void DnsSettingsDialogModel::setCacheEnabled(bool on)
{
    m_form.SetCacheEnabled(on);
    emit changed();
}

void DnsSettingsDialogModel::setFakeDnsOn(bool on)
{
    m_form.SetFakeDnsOn(on);
    emit changed();
}

void DnsSettingsDialogModel::applyDirectPreset(int index)
{
    m_form.ApplyDirectPreset(index);
    emit changed();
}

void DnsSettingsDialogModel::applyProxyPreset(int index)
{
    m_form.ApplyProxyPreset(index);
    emit changed();
}

void DnsSettingsDialogModel::resetDefaults()
{
    // One emit is enough, since every property that is not constant notifies through it.
    m_form.ResetDefaults();
    emit changed();
}
