/*
 * Gives QML a view of a form held by value, so edits go to this object's own form and C++ code
 * reads them from there. The getters ask the form each time and nothing is cached, which is why a
 * single signal can serve all the properties that vary. The label lists and the fake-DNS switch's
 * availability are constant, so bindings don't watch them.
 */
#pragma once

#include "viewmodels/forms/DnsSettingsForm.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// What the DNS settings dialog binds to: the form's controls as properties and
// its buttons as calls. The rules stay in the form.
class DnsSettingsDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog service")
    Q_PROPERTY(QString directServer READ directServer WRITE setDirectServer NOTIFY changed)
    Q_PROPERTY(QString proxyServer READ proxyServer WRITE setProxyServer NOTIFY changed)
    Q_PROPERTY(QStringList directPresetLabels READ directPresetLabels CONSTANT)
    Q_PROPERTY(QStringList proxyPresetLabels READ proxyPresetLabels CONSTANT)
    Q_PROPERTY(QStringList strategyLabels READ strategyLabels CONSTANT)
    Q_PROPERTY(int strategyIndex READ strategyIndex WRITE setStrategyIndex NOTIFY changed)
    Q_PROPERTY(bool cacheEnabled READ cacheEnabled WRITE setCacheEnabled NOTIFY changed)
    Q_PROPERTY(bool fakeDnsSwitchEnabled READ fakeDnsSwitchEnabled CONSTANT)
    Q_PROPERTY(bool fakeDnsOn READ fakeDnsOn WRITE setFakeDnsOn NOTIFY changed)

public:
    DnsSettingsDialogModel(const AppSettings& settings, bool fakeDnsAvailable, QObject* parent = nullptr);

    // Read-only, so that changes have to go through the setters and views hear of them. The
    // reference must not outlive the model.
    const DnsSettingsForm& form() const { return m_form; }

    QString directServer() const { return m_form.DirectServer(); }
    void setDirectServer(const QString& text);
    QString proxyServer() const { return m_form.ProxyServer(); }
    void setProxyServer(const QString& text);
    // Being constant to QML, the three label lists are not read again by existing bindings if the
    // language changes.
    static QStringList directPresetLabels();
    static QStringList proxyPresetLabels();
    static QStringList strategyLabels();
    int strategyIndex() const { return m_form.StrategyIndex(); }
    void setStrategyIndex(int index);
    bool cacheEnabled() const { return m_form.CacheEnabled(); }
    void setCacheEnabled(bool on);
    bool fakeDnsSwitchEnabled() const { return m_form.FakeDnsSwitchEnabled(); }
    bool fakeDnsOn() const { return m_form.FakeDnsOn(); }
    void setFakeDnsOn(bool on);

    Q_INVOKABLE void applyDirectPreset(int index);
    Q_INVOKABLE void applyProxyPreset(int index);
    Q_INVOKABLE void resetDefaults();

signals:
    // Carries no hint of what changed: bindings on all the notifying properties are evaluated
    // again.
    void changed();

private:
    DnsSettingsForm m_form;
};
