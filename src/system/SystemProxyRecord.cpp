/*
 * Saves a SystemProxyRecord as one JSON object and loads it back, with the key names and
 * kValueNames as the format both directions share. Read gives up the whole record when the root or
 * its Server is unusable, but drops a single bad entry and keeps the rest. SystemProxyService
 * writes the record while it owns a proxy and removes it after a complete clear, so one found at a
 * later start points to a clear that did not finish.
 */
#include "system/SystemProxyRecord.h"

#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/FileText.h"
#include "system/SystemLog.h"
#include "util/JsonParser.h"
#include "util/JsonWriter.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {
// The record is a few hundred bytes; anything far bigger is not ours.
constexpr qint64 kMaxRecordBytes = 1024 * 1024;

struct ValueName
{
    ProxyValue Value;
    QStringView Name;
};

// These names are the stored form: after a rename, entries in existing records would no longer be
// recognised and Read would drop them. A new ProxyValue needs a row here, or nameOf writes an
// empty name.
constexpr ValueName kValueNames[] = {
    {ProxyValue::Mode, u"Mode"},
    {ProxyValue::HttpServer, u"Http"},
    {ProxyValue::HttpsServer, u"Https"},
    {ProxyValue::BypassList, u"Bypass"},
};

QString nameOf(ProxyValue value)
{
    for (const ValueName& v : kValueNames) {
        if (v.Value == value)
            return v.Name.toString();
    }
    return {};
}

std::optional<ProxyValue> valueNamed(const QString& name)
{
    for (const ValueName& v : kValueNames) {
        if (v.Name == name)
            return v.Value;
    }
    return std::nullopt;
}
} // namespace

QString SystemProxyRecord::DefaultFile()
{
    return AppPaths::Combine(AppPaths::DataDirectory(), QStringLiteral("system-proxy.json"));
}

std::optional<SystemProxyRecord> SystemProxyRecord::Read(const QString& path)
{
    // No file is the normal state after a complete clear, so it is not logged.
    if (!QFile::exists(path))
        return std::nullopt;
    QByteArray bytes;
    try {
        bytes = FileText::ReadAllBytes(path, kMaxRecordBytes);
    } catch (const std::exception& e) {
        qCWarning(lcSystem).noquote() << "The record of the desktop proxy cannot be read:" << e.what();
        return std::nullopt;
    }
    const JsonParseResult parsed = JsonParser::parse(QByteArrayView(bytes));
    const JsonObject* root = parsed.ok() ? parsed.value->objectPtr() : nullptr;
    // Server is required because the service recognises its own proxy values by comparing them
    // with it.
    const QString server = root ? root->value(u"Server").toString() : QString();
    if (!root || server.isEmpty()) {
        qCWarning(lcSystem).noquote() << "The record of the desktop proxy is not readable:" << path;
        return std::nullopt;
    }
    SystemProxyRecord record;
    record.Server = server;
    // A missing id becomes 0, which the service's leftover check does not look up as a running
    // process.
    record.ProcessId = root->value(u"ProcessId").toInt64().value_or(0);
    // Clamped before the cast: -1 would turn into a huge unsigned number, while 0 already means
    // unknown.
    record.ProcessStart = quint64(std::max<qint64>(0, root->value(u"ProcessStart").toInt64().value_or(0)));
    for (const JsonValue& item : root->value(u"Replaced").toArray()) {
        const JsonObject& o = item.toObject();
        const QString place = o.value(u"Place").toString();
        // A value this version does not know is left as it is, never guessed at.
        const std::optional<ProxyValue> value = valueNamed(o.value(u"Value").toString());
        // Place and value name must both be usable; an empty User is kept, as the user may have
        // had nothing there.
        if (!place.isEmpty() && value)
            record.Replaced.append({place, *value, o.value(u"User").toString(), o.value(u"Ours").toString()});
    }
    // Older runs kept the bypass lists alone, under a name of their own.
    for (const JsonValue& item : root->value(u"Bypasses").toArray()) {
        // Appended after the entries of Replaced, and the service's lookup takes the first match,
        // so a newer entry for the same place wins.
        const JsonObject& o = item.toObject();
        const QString place = o.value(u"Place").toString();
        if (!place.isEmpty())
            record.Replaced.append({place, ProxyValue::BypassList, o.value(u"User").toString(), o.value(u"Ours").toString()});
    }
    return record;
}

bool SystemProxyRecord::Write(const QString& path) const
{
    JsonObject root;
    root.set(QStringLiteral("Server"), Server);
    root.set(QStringLiteral("ProcessId"), ProcessId);
    // Stored as a signed number, the type Read asks for.
    root.set(QStringLiteral("ProcessStart"), qint64(ProcessStart));
    JsonArray replaced;
    for (const ReplacedValue& r : Replaced) {
        JsonObject o;
        o.set(QStringLiteral("Place"), r.Place);
        o.set(QStringLiteral("Value"), nameOf(r.Value));
        o.set(QStringLiteral("User"), r.User);
        o.set(QStringLiteral("Ours"), r.Ours);
        replaced.append(JsonValue(std::move(o)));
    }
    root.set(QStringLiteral("Replaced"), JsonValue(std::move(replaced)));
    try {
        // Write failures end here as false, so a caller can carry on without a record.
        AtomicFile::WriteAllBytes(path, JsonWriter::write(JsonValue(std::move(root)), JsonStyle::Storage));
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcSystem).noquote() << "Cannot keep the record of the desktop proxy:" << e.what();
        return false;
    }
}

void SystemProxyRecord::Remove(const QString& path)
{
    // A missing file already is the wanted state; only a failed removal is reported.
    if (QFile::exists(path) && !QFile::remove(path))
        qCWarning(lcSystem).noquote() << "Cannot remove the record of the desktop proxy:" << path;
}
