#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// The one place the controls get their colours from: declared inside a view,
// window or dialog, it writes the theme's control palette (the disabled group
// included) into the nearest enclosing object that has a palette, and again
// whenever the theme changes. Controls then dim themselves when disabled
// without any view spelling out colours per state.
class ThemePalette
    : public QObject
    , public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Content on a surface (dialogs): fields take the window colour.
    Q_PROPERTY(bool raised READ raised WRITE setRaised NOTIFY raisedChanged)
public:
    explicit ThemePalette(QObject* parent = nullptr);

    bool raised() const { return m_raised; }
    void setRaised(bool raised);

    void classBegin() override;
    void componentComplete() override;

    // The object whose palette is written: the first of `from` and its
    // ancestors that has a palette object; null when there is none.
    static QObject* PaletteOwner(QObject* from);

signals:
    void raisedChanged();

private:
    void apply();

    bool m_raised = false;
    QPointer<QObject> m_owner;
};
