/*
 * Forwards each call to the shared ThemeHelper and keeps no state, so what it reports as applied
 * is whatever the helper holds now.
 */
#include "app/ThemeHelperAdapter.h"

#include "app/ThemeHelper.h"

void ThemeHelperAdapter::ApplyTheme(const QString& theme)
{
    ThemeHelper::Instance()->applyTheme(theme);
}

void ThemeHelperAdapter::ApplyBackdrop(const QString& backdrop)
{
    ThemeHelper::Instance()->applyBackdrop(backdrop);
}

QString ThemeHelperAdapter::AppliedTheme() const
{
    return ThemeHelper::Instance()->theme();
}

QString ThemeHelperAdapter::AppliedBackdrop() const
{
    return ThemeHelper::Instance()->backdrop();
}
