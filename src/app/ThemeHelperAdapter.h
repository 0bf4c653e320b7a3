#pragma once

#include "viewmodels/IThemeHelper.h"

// The settings page's face of the process's theme helper.
class ThemeHelperAdapter : public IThemeHelper
{
public:
    void ApplyTheme(const QString& theme) override;
    void ApplyBackdrop(const QString& backdrop) override;
    QString AppliedTheme() const override;
    QString AppliedBackdrop() const override;
};
