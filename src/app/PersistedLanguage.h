#pragma once

#include "util/NullableString.h"

#include <QString>

// The UI language stored in settings.json, applied before the first window
// exists (the settings store itself is not up yet at that point).
class PersistedLanguage
{
public:
    // The "Language" member of the settings file when the file reads as a JSON
    // object and the member is a string; null otherwise (missing file, bad JSON,
    // another type). Never fails.
    static NullableString Read(const QString& settingsPath);
    // Read() from the data folder's settings.json, handed to LanguageHelper::ApplyOverride.
    static void ApplyOverride();
};
