/*
 * Edits the JSON text that carries a server's UDP mask and QUIC options. The Add functions merge
 * link options into a text, the Take functions lift the same options out again, and
 * TranslateLegacyUdpHop rewrites an already parsed document. Each text operation parses, changes
 * the tree and writes it back, in the Storage style for keeping and the Compact style for what
 * remains after a Take. Text that cannot be used is handed back, not discarded. Pointers from find
 * lead into the tree, so they are looked up again after a change.
 */
#include "links/FinalmaskJson.h"

#include "util/JsonParser.h"
#include "util/JsonWriter.h"
#include "util/TextRules.h"

#include <algorithm>

namespace {

const QString KeyUdp = QStringLiteral("udp");
const QString KeyType = QStringLiteral("type");
const QString KeySettings = QStringLiteral("settings");
const QString KeyPassword = QStringLiteral("password");
const QString KeyQuicParams = QStringLiteral("quicParams");
const QString KeyUdpHop = QStringLiteral("udpHop");
const QString KeyPorts = QStringLiteral("ports");
const QString KeyInterval = QStringLiteral("interval");

QString StorageText(const JsonValue& value)
{
    return JsonWriter::writeString(value, JsonStyle::Storage);
}

QString ShareText(const JsonValue& value)
{
    return JsonWriter::writeString(value, JsonStyle::Compact);
}

// Index of the first element of the array that is an object whose "type" text
// equals `type` ignoring ASCII case, or -1.
qsizetype FindMask(const JsonArray& udp, QStringView type)
{
    for (qsizetype i = 0; i < udp.size(); ++i) {
        const JsonObject* mask = udp.at(i).objectPtr();
        if (!mask)
            continue;
        // Elements that are no objects or have no readable type are skipped, so foreign content in
        // the array does no harm to the search.
        const auto maskType = FinalmaskJson::AsText(mask->find(KeyType));
        if (maskType && TextRules::EqualsIgnoreCase(*maskType, type))
            return i;
    }
    return -1;
}

QString Normalize(const std::optional<QString>& text, JsonStyle style)
{
    if (!text)
        return QString();
    const QString trimmed = TextRules::Trim(*text);
    if (trimmed.isEmpty())
        return QString();
    const auto node = FinalmaskJson::Parse(trimmed);
    // Text that does not parse is kept in trimmed form, so input the user may still want to
    // correct is not lost. The JSON text "null" takes this way too, because Parse gives no value
    // for it.
    if (!node)
        return trimmed;
    return JsonWriter::writeString(*node, style);
}

} // namespace

// Gives no value for blank text, invalid JSON, nesting beyond the depth limit and a plain JSON
// null. Any other JSON value passes, arrays and numbers included, so callers must still test for
// an object.
std::optional<JsonValue> FinalmaskJson::Parse(const std::optional<QString>& text)
{
    if (TextRules::IsNullOrWhiteSpace(text))
        return std::nullopt;
    JsonParseOptions options;
    options.maxDepth = 64;
    // The view points into a temporary string that ends with this statement, so it must not be
    // kept for later use.
    JsonParseResult result = JsonParser::parse(QStringView(TextRules::Trim(*text)), options);
    if (!result.ok() || result.value->isNull())
        return std::nullopt;
    return std::move(result.value);
}

QString FinalmaskJson::NormalizeForStorage(const std::optional<QString>& text)
{
    return Normalize(text, JsonStyle::Storage);
}

QString FinalmaskJson::NormalizeForShare(const std::optional<QString>& text)
{
    return Normalize(text, JsonStyle::Compact);
}

// Blank text opens as a new empty object, so an option can be added to nothing. On false, for
// invalid JSON or a value that is no object, root is left untouched and callers return the text as
// it was.
bool FinalmaskJson::TryOpenRoot(const std::optional<QString>& text, JsonObject& root)
{
    auto node = Parse(text);
    if (node) {
        if (JsonObject* object = node->objectPtr()) {
            root = std::move(*object);
            return true;
        }
        return false;
    }
    if (TextRules::IsNullOrWhiteSpace(text)) {
        root = JsonObject();
        return true;
    }
    return false;
}

QString FinalmaskJson::AddHysteria2SalamanderMask(const std::optional<QString>& text, const std::optional<QString>& password)
{
    // Nearly every hysteria2 link of a subscription comes without an option text
    // of its own: the result is then the one-mask document, whose text is fixed
    // but for the password, so it is written without building the document.
    if (TextRules::IsNullOrWhiteSpace(text)) {
        // These pieces must stay equal to what StorageText writes for the same document, including
        // the CRLF line ends and the indentation; a change to the Storage style has to be repeated
        // here.
        static constexpr char head[] = "{\r\n"
                                       "  \"udp\": [\r\n"
                                       "    {\r\n"
                                       "      \"type\": \"salamander\",\r\n"
                                       "      \"settings\": {\r\n"
                                       "        \"password\": ";
        static constexpr char tail[] = "\r\n"
                                       "      }\r\n"
                                       "    }\r\n"
                                       "  ]\r\n"
                                       "}";
        // A password of printable ASCII other than the quotation mark and the
        // backslash (nearly all) is written as it stands: it goes straight into
        // the text, without a UTF-8 round trip.
        if (password && std::all_of(password->cbegin(), password->cend(), [](QChar c) {
                return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'"' && c != u'\\';
            })) {
            QString out;
            // The size is exact: each sizeof counts a terminating zero that is not copied, and
            // these two spare places are taken by the two quotation marks.
            out.reserve(qsizetype(sizeof head + sizeof tail) + password->size());
            out.append(QLatin1StringView(head, qsizetype(sizeof head - 1)))
                .append(u'"')
                .append(*password)
                .append(u'"')
                .append(QLatin1StringView(tail, qsizetype(sizeof tail - 1)));
            return out;
        }
        // The quoted value brings its own quotation marks and escapes. A missing password becomes
        // JSON null, as it does through JsonValue(password) further down.
        const QByteArray value = password ? JsonWriter::quote(*password, JsonStyle::Storage) : QByteArrayLiteral("null");
        QByteArray utf8;
        utf8.reserve(qsizetype(sizeof head + sizeof tail) + value.size());
        utf8.append(head, qsizetype(sizeof head - 1)).append(value).append(tail, qsizetype(sizeof tail - 1));
        return QString::fromUtf8(utf8);
    }
    JsonObject root;
    if (!TryOpenRoot(text, root))
        return text.value_or(QString());
    JsonValue* udpValue = root.find(KeyUdp);
    // A "udp" value of another type is replaced by a new array, unlike quicParams in
    // AddHysteria2UdpHop, where a wrong type stops the change.
    if (!udpValue || !udpValue->isArray()) {
        root.set(KeyUdp, JsonArray());
        // The lookup is repeated because the old pointer may be null or no longer valid after the
        // set.
        udpValue = root.find(KeyUdp);
    }
    JsonArray* udp = udpValue->arrayPtr();
    // An existing salamander mask is kept with its own password; the one passed in is then
    // ignored.
    if (FindMask(*udp, u"salamander") < 0) {
        JsonObject settings;
        settings.set(KeyPassword, JsonValue(password));
        JsonObject mask;
        mask.set(KeyType, QStringLiteral("salamander"));
        mask.set(KeySettings, std::move(settings));
        // The mask goes in front of those already there, while TranslateLegacyUdpHop appends its
        // mask at the end.
        udp->insert(0, std::move(mask));
    }
    return StorageText(std::move(root));
}

QString FinalmaskJson::AddHysteria2UdpHop(const std::optional<QString>& text, const std::optional<QString>& ports,
                                          const std::optional<QString>& interval)
{
    const QString trimmedPorts = ports ? TextRules::Trim(*ports) : QString();
    if (trimmedPorts.isEmpty())
        return text.value_or(QString());
    // The default is the text "30", and TakeHysteria2UdpHop compares with the same text to
    // recognise a plain hop; the two must change together.
    const QString hopInterval = TextRules::IsNullOrWhiteSpace(interval) ? QStringLiteral("30") : TextRules::Trim(*interval);
    JsonObject root;
    if (!TryOpenRoot(text, root))
        return text.value_or(QString());
    JsonValue* quic = root.find(KeyQuicParams);
    // A quicParams value of a foreign type is not overwritten: the whole text is returned
    // unchanged. Null counts as absent.
    if (quic && !quic->isNull() && !quic->isObject())
        return text.value_or(QString());
    if (!quic || quic->isNull()) {
        root.set(KeyQuicParams, JsonObject());
        quic = root.find(KeyQuicParams);
    }
    JsonObject* quicParams = quic->objectPtr();
    const JsonValue* hop = quicParams->find(KeyUdpHop);
    // Any hop value other than null wins over the ports passed in, even if it is not an object.
    if (!hop || hop->isNull()) {
        JsonObject newHop;
        newHop.set(KeyPorts, trimmedPorts);
        newHop.set(KeyInterval, hopInterval);
        quicParams->set(KeyUdpHop, std::move(newHop));
    }
    return StorageText(std::move(root));
}

FinalmaskJson::SalamanderTake FinalmaskJson::TakeHysteria2Salamander(const std::optional<QString>& text)
{
    // Each early return hands back the input text itself, not a rewritten form of it.
    SalamanderTake unchanged;
    unchanged.Remaining = text.value_or(QString());
    auto node = Parse(text);
    if (!node || !node->isObject())
        return unchanged;
    JsonObject* root = node->objectPtr();
    JsonValue* udpValue = root->find(KeyUdp);
    if (!udpValue || !udpValue->isArray())
        return unchanged;
    JsonArray* udp = udpValue->arrayPtr();
    const qsizetype index = FindMask(*udp, u"salamander");
    if (index < 0)
        return unchanged;

    SalamanderTake result;
    result.Found = true;
    const JsonObject& mask = udp->at(index).toObject();
    const JsonValue* settings = mask.find(KeySettings);
    // The password must be copied out before removeAt, because mask and settings refer to the
    // element that is removed.
    if (settings && settings->isObject())
        result.Password = AsText(settings->toObject().find(KeyPassword));
    // A mask was found, so a missing or unreadable password is reported as empty text and not as
    // null.
    if (!result.Password)
        result.Password = QString();
    udp->removeAt(index);
    // The emptied array is dropped, so a document that held nothing but this mask ends as empty
    // text.
    if (udp->isEmpty())
        root->remove(KeyUdp);
    result.Remaining = Remaining(*root);
    return result;
}

FinalmaskJson::UdpHopTake FinalmaskJson::TakeHysteria2UdpHop(const std::optional<QString>& text)
{
    UdpHopTake unchanged;
    unchanged.Remaining = text.value_or(QString());
    auto node = Parse(text);
    if (!node || !node->isObject())
        return unchanged;
    JsonObject* root = node->objectPtr();
    JsonValue* quic = root->find(KeyQuicParams);
    if (!quic || !quic->isObject())
        return unchanged;
    JsonObject* quicParams = quic->objectPtr();
    const JsonValue* hopValue = quicParams->find(KeyUdpHop);
    if (!hopValue || !hopValue->isObject())
        return unchanged;
    const JsonObject& hop = hopValue->toObject();
    // AsText also accepts numbers, so ports given as 443 come back as "443".
    const auto ports = AsText(hop.find(KeyPorts));
    if (!ports || ports->isEmpty())
        return unchanged;

    UdpHopTake result;
    result.Ports = ports;
    const auto interval = AsText(hop.find(KeyInterval));
    // Size 2 with ports and interval both present means there are no other keys. Such a hop with
    // interval "30" is fully described by its ports and can be removed. With interval "10" the
    // ports are still returned, but the text stays whole so that the interval is not lost.
    if (hop.size() == 2 && interval && *interval == QLatin1String("30")) {
        // After this call hop refers to a removed value; ports and interval are copies and stay
        // usable.
        RemoveLegacyUdpHop(*root, *quicParams);
        result.Remaining = Remaining(*root);
    } else {
        result.Remaining = text.value_or(QString());
    }
    return result;
}

// If the hop was the last key, quicParams itself is removed from root, so the caller's reference
// and pointers into it are dead afterwards.
void FinalmaskJson::RemoveLegacyUdpHop(JsonObject& root, JsonObject& quicParams)
{
    quicParams.remove(KeyUdpHop);
    if (quicParams.isEmpty())
        root.remove(KeyQuicParams);
}

// An empty object gives empty text instead of "{}", which lets callers see that nothing is left.
QString FinalmaskJson::Remaining(const JsonObject& root)
{
    if (root.isEmpty())
        return QString();
    return ShareText(root);
}

std::optional<QString> FinalmaskJson::AsText(const JsonValue* node)
{
    if (!node)
        return std::nullopt;
    if (node->isString())
        return node->toString();
    if (node->isNumber()) {
        // A number without a 64-bit integer form gives no value, just like booleans, null, arrays
        // and objects.
        if (const auto value = node->toInt64())
            return QString::number(*value);
    }
    return std::nullopt;
}

// Moves quicParams.udpHop into the "udp" array as a mask of type "udphop". Ports "2000-3000" with
// interval "30" become remotePorts "2000-3000" with interval "30", and quicParams disappears if
// the hop was all it held.
void FinalmaskJson::TranslateLegacyUdpHop(JsonObject& root)
{
    JsonValue* quic = root.find(KeyQuicParams);
    if (!quic || !quic->isObject())
        return;
    JsonObject* quicParams = quic->objectPtr();
    const JsonValue* hopValue = quicParams->find(KeyUdpHop);
    if (!hopValue || !hopValue->isObject())
        return;
    const JsonValue* udpValue = root.find(KeyUdp);
    // This is tested before anything is removed: where "udp" cannot take a mask, the document
    // stays exactly as it was.
    if (udpValue && !udpValue->isNull() && !udpValue->isArray())
        return;

    // The hop is copied out before it is removed from the document.
    const JsonObject hop = hopValue->toObject();
    // From here on the old hop is gone, even when the checks below add no mask for it; hopValue
    // and quicParams must not be used any more.
    RemoveLegacyUdpHop(root, *quicParams);

    const auto ports = AsText(hop.find(KeyPorts));
    if (!ports || ports->isEmpty())
        return;
    // The pointer is fetched again because the removal may have changed root. A udphop mask
    // already present wins, so there are never two from this step.
    udpValue = root.find(KeyUdp);
    if (udpValue && udpValue->isArray() && FindMask(udpValue->toArray(), u"udphop") >= 0)
        return;

    JsonObject settings;
    settings.set(QStringLiteral("mode"), QStringLiteral("intervalLocal,intervalRemote"));
    settings.set(QStringLiteral("remotePorts"), *ports);
    const JsonValue* interval = hop.find(KeyInterval);
    // The interval keeps its JSON type, number or text, and no default is filled in when it is
    // missing.
    if (interval && !interval->isNull())
        settings.set(KeyInterval, *interval);
    JsonObject mask;
    mask.set(KeyType, QStringLiteral("udphop"));
    mask.set(KeySettings, std::move(settings));

    JsonValue* udp = root.find(KeyUdp);
    if (!udp || udp->isNull()) {
        root.set(KeyUdp, JsonArray());
        udp = root.find(KeyUdp);
    }
    udp->arrayPtr()->append(std::move(mask));
}
