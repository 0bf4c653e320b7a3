#pragma once

#include <QString>

// The application theme and the window backdrop as the settings page sees them:
// it applies a choice at once and reads back what was last applied. The shell
// implements it over its theme helper; tests use a double.
class IThemeHelper
{
public:
    virtual ~IThemeHelper() = default;

    // "Light", "Dark", or anything else for the desktop's own theme.
    virtual void ApplyTheme(const QString& theme) = 0;
    // "Acrylic", or anything else for the default backdrop.
    virtual void ApplyBackdrop(const QString& backdrop) = 0;
    // "Light", "Dark" or "Default".
    virtual QString AppliedTheme() const = 0;
    // The name last given to ApplyBackdrop (empty before the first).
    virtual QString AppliedBackdrop() const = 0;
};
