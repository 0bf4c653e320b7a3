/*
 * Reads one string out of the settings file without the settings store and passes it to the
 * language helper. Each failure along the way ends in null, which ApplyOverride hands on like any
 * other result.
 */
#include "app/PersistedLanguage.h"

#include "app/AppLog.h"
#include "storage/AppPaths.h"
#include "storage/FileText.h"
#include "system/LanguageHelper.h"
#include "util/JsonParser.h"

#include <QFileInfo>

NullableString PersistedLanguage::Read(const QString& settingsPath)
{
    // A missing file is a normal case and returns before the read, so it logs no warning.
    if (!QFileInfo::exists(settingsPath))
        return std::nullopt;
    QByteArray bytes;
    try {
        bytes = FileText::ReadAllBytes(settingsPath, FileText::MaxSettingsBytes);
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << "language override: settings file not readable:" << e.what();
        return std::nullopt;
    }
    const JsonParseResult parsed = JsonParser::parse(QByteArrayView(bytes));
    if (!parsed.ok()) {
        qCWarning(lcApp) << "language override: settings file is not JSON:" << parsed.error;
        return std::nullopt;
    }
    // A root array or a member such as 5 also gives null, without a log line.
    const JsonValue* language = parsed.value->isObject() ? parsed.value->toObject().find(u"Language") : nullptr;
    if (!language || !language->isString())
        return std::nullopt;
    return language->toString();
}

void PersistedLanguage::ApplyOverride()
{
    LanguageHelper::ApplyOverride(Read(AppPaths::SettingsFile()));
}
