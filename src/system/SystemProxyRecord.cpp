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
} // namespace

QString SystemProxyRecord::DefaultFile()
{
    return AppPaths::Combine(AppPaths::DataDirectory(), QStringLiteral("system-proxy.json"));
}

std::optional<SystemProxyRecord> SystemProxyRecord::Read(const QString& path)
{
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
    const QString server = root ? root->value(u"Server").toString() : QString();
    if (!root || server.isEmpty()) {
        qCWarning(lcSystem).noquote() << "The record of the desktop proxy is not readable:" << path;
        return std::nullopt;
    }
    SystemProxyRecord record;
    record.Server = server;
    record.ProcessId = root->value(u"ProcessId").toInt64().value_or(0);
    record.ProcessStart = quint64(std::max<qint64>(0, root->value(u"ProcessStart").toInt64().value_or(0)));
    for (const JsonValue& item : root->value(u"Bypasses").toArray()) {
        const JsonObject& o = item.toObject();
        const QString place = o.value(u"Place").toString();
        if (!place.isEmpty())
            record.Bypasses.append({place, o.value(u"User").toString(), o.value(u"Ours").toString()});
    }
    return record;
}

bool SystemProxyRecord::Write(const QString& path) const
{
    JsonObject root;
    root.set(QStringLiteral("Server"), Server);
    root.set(QStringLiteral("ProcessId"), ProcessId);
    root.set(QStringLiteral("ProcessStart"), qint64(ProcessStart));
    JsonArray bypasses;
    for (const Bypass& b : Bypasses) {
        JsonObject o;
        o.set(QStringLiteral("Place"), b.Place);
        o.set(QStringLiteral("User"), b.User);
        o.set(QStringLiteral("Ours"), b.Ours);
        bypasses.append(JsonValue(std::move(o)));
    }
    root.set(QStringLiteral("Bypasses"), JsonValue(std::move(bypasses)));
    try {
        AtomicFile::WriteAllBytes(path, JsonWriter::write(JsonValue(std::move(root)), JsonStyle::Storage));
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcSystem).noquote() << "Cannot keep the record of the desktop proxy:" << e.what();
        return false;
    }
}

void SystemProxyRecord::Remove(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        qCWarning(lcSystem).noquote() << "Cannot remove the record of the desktop proxy:" << path;
}
