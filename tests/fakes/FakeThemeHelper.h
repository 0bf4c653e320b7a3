/*
 * Holds the theme and backdrop in public fields that the getters read back.
 */
#pragma once

#include "viewmodels/IThemeHelper.h"

#include <QStringList>

// Theme double: keeps what was applied and records each application in order.
class FakeThemeHelper : public IThemeHelper
{
public:
    QString theme = QStringLiteral("Default");
    QString backdrop;
    QStringList events;

    void ApplyTheme(const QString& name) override
    {
        // The match is exact and case-sensitive: "dark" leaves the theme at "Default", while the
        // event still logs "theme dark", the name as it was asked for.
        theme = (name == QLatin1String("Light") || name == QLatin1String("Dark")) ? name : QStringLiteral("Default");
        events << QStringLiteral("theme ") + name;
    }
    void ApplyBackdrop(const QString& name) override
    {
        backdrop = name;
        events << QStringLiteral("backdrop ") + name;
    }
    QString AppliedTheme() const override { return theme; }
    QString AppliedBackdrop() const override { return backdrop; }
};
