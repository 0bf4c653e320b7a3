#include "app/PersistedLanguage.h"

#include "app/AppLog.h"
#include "storage/AppPaths.h"
#include "system/LanguageHelper.h"
#include "util/JsonParser.h"

#include <QFile>

namespace {
// settings.json is small; a file far above this is not ours to parse before start-up.
constexpr qint64 MaxSettingsBytes = 16 * 1024 * 1024;
} // namespace

NullableString PersistedLanguage::Read(const QString& settingsPath)
{
    QFile file(settingsPath);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcApp) << "language override: settings file not readable:" << file.errorString();
        return std::nullopt;
    }
    if (file.size() > MaxSettingsBytes) {
        qCWarning(lcApp) << "language override: settings file too large";
        return std::nullopt;
    }
    const JsonParseResult parsed = JsonParser::parse(QByteArrayView(file.readAll()));
    if (!parsed.ok()) {
        qCWarning(lcApp) << "language override: settings file is not JSON:" << parsed.error;
        return std::nullopt;
    }
    const JsonValue* language = parsed.value->isObject() ? parsed.value->toObject().find(u"Language") : nullptr;
    if (!language || !language->isString())
        return std::nullopt;
    return language->toString();
}

void PersistedLanguage::ApplyOverride()
{
    LanguageHelper::ApplyOverride(Read(AppPaths::SettingsFile()));
}
