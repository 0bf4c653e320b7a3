#include "storage/ServerListReader.h"
#include "models/AppJsonSerializerContext.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

using ServerList = ServerListReader::ServerList;

const QByteArray kIdA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const QByteArray kIdB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// A list as the program stores it: enough entries, and texts that look like
// the places where a stretch could begin ("}, {" and ",\r\n  {" inside strings,
// lists of objects under keys nobody reads).
QByteArray storedList(int count)
{
    ServerList servers;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<ServerEntry>();
        s->SetName(QStringLiteral("node %1 }, {\"Name\": \"fake\"}, {").arg(i));
        s->SetHost(QStringLiteral("h%1.example.com").arg(i));
        s->SetPort(1000 + i);
        s->SetProtocol(i % 3 ? QStringLiteral("vless") : QStringLiteral("ss"));
        s->SetXhttpExtra(QStringLiteral("{\"a\": [{\"b\": 1},\r\n  {\"c\": 2}]}"));
        s->SetSubscriptionId(i % 2 ? QStringLiteral("sub") : QString());
        servers.append(s);
    }
    return AppJsonSerializerContext::Write(servers);
}

// What the one-thread reading of the same text gives, in its stored form.
QByteArray expectedOf(QByteArrayView text)
{
    const auto read = AppJsonSerializerContext::ReadServerList(text);
    EXPECT_TRUE(read.Ok()) << read.Error.toStdString();
    return AppJsonSerializerContext::Write(read.Value.value_or(ServerList{}));
}

QByteArray storedFormOf(const ServerList& servers)
{
    return AppJsonSerializerContext::Write(servers);
}

// However the text is cut into stretches, and wherever a guessed stretch
// start lands (inside a string, inside a nested list), the list read is the
// one-thread reading of the whole text, entry for entry and in order.
TEST(ServerListReaderTest, StretchesReadWhatTheWholeTextHolds)
{
    const QByteArray stored = storedList(60);
    QByteArray compact = stored;
    compact.replace("\r\n", "").replace("  ", "");
    const struct
    {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"stored", stored},
        {"compact", compact},
        {"nulls and odd spacing", "\t[ null ,\n{\"Id\":\"" + kIdA + "\",\"Name\":\"a\"} ,null,\r\n{ \"Id\" : \"" + kIdB + "\" } ]\n "},
        {"repeated key keeps the later value", "[{\"Id\":\"" + kIdA + "\",\"Port\":1,\"Port\":2}, {\"Id\":\"" + kIdB + "\"}]"},
        {"objects in lists nobody reads",
         "[{\"Id\":\"" + kIdA + "\",\"Other\":[{\"x\":1}, {\"y\":[{},{}]}],\"Name\":\"n\"},\n {\"Id\":\"" + kIdB + "\"}]"},
        // From a guess inside it, the name reads as a run of empty entries.
        {"a text that reads as entries",
         "[{\"Id\":\"" + kIdA + "\",\"Name\":\"x, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}\"},\n {\"Id\":\"" + kIdB + "\"}]"},
        {"empty", " [ ] "},
    };
    for (const auto& c : cases) {
        const QByteArray expected = expectedOf(c.text);
        for (const qsizetype stretch :
             {qsizetype(1), qsizetype(7), qsizetype(100), qsizetype(2000), ServerListReader::DefaultStretchBytes}) {
            SCOPED_TRACE(std::string(c.name) + ", stretch " + std::to_string(stretch));
            const auto read = ServerListReader::Read(c.text, QThread::currentThread(), nullptr, stretch);
            ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
            ASSERT_TRUE(read.Value.has_value());
            EXPECT_EQ(storedFormOf(*read.Value), expected);
            for (const auto& entry : *read.Value) {
                EXPECT_FALSE(entry->signalsBlocked()) << "a read entry announces its changes";
                EXPECT_EQ(entry->thread(), QThread::currentThread());
            }
        }
    }
}

// A failure is told as the whole text's reading tells it: the break or the
// entry that fails, at its place in the whole text, not in a stretch.
TEST(ServerListReaderTest, FailuresAreToldAtTheirPlaceInTheWholeText)
{
    const QByteArray good = storedList(40);
    QByteArray badPort = good;
    badPort.replace("\"Port\": 1030", "\"Port\": \"1030\"");
    QByteArray broken = good;
    const qsizetype cut = broken.indexOf("\"Host\": \"h35.example.com\"");
    ASSERT_GT(cut, 0);
    broken.insert(cut, '}');
    const struct
    {
        const char* name;
        QByteArray text;
        QString error;
    } cases[] = {
        {"entry that does not convert", badPort,
         QStringLiteral("$[30].Port: expected an integer number within the int32 range, found a string")},
        {"broken deep in the text", broken, QStringLiteral("Invalid JSON at byte %1: trailing comma").arg(cut)},
        {"trailing comma", "[{\"Name\":\"a\"},]", QStringLiteral("Invalid JSON at byte 14: trailing comma")},
        {"content after the list", "[{\"Name\":\"a\"}] x", QStringLiteral("Invalid JSON at byte 15: unexpected content after the value")},
        {"not a list", "{\"Name\":\"a\"}", QStringLiteral("$: expected an array, found an object")},
    };
    for (const auto& c : cases) {
        for (const qsizetype stretch : {qsizetype(1), qsizetype(300), ServerListReader::DefaultStretchBytes}) {
            SCOPED_TRACE(std::string(c.name) + ", stretch " + std::to_string(stretch));
            bool lacksIds = true;
            const auto read = ServerListReader::Read(c.text, QThread::currentThread(), &lacksIds, stretch);
            EXPECT_FALSE(read.Value.has_value());
            EXPECT_EQ(read.Error.toStdString(), c.error.toStdString());
        }
    }
}

// An entry whose text gives no id draws one, which the caller must store;
// the later of a repeated "Id" is the one that counts.
TEST(ServerListReaderTest, TellsWhetherAnyEntryLacksAStoredId)
{
    const QByteArray withIds = "{\"Id\":\"" + kIdA + "\"}";
    const auto listWith = [&](const QByteArray& oddOne) {
        QByteArray text = "[";
        for (int i = 0; i < 30; ++i)
            text += withIds + ",\n";
        return text + oddOne + "]";
    };
    const struct
    {
        const char* name;
        QByteArray text;
        bool lacks;
    } cases[] = {
        {"every entry has one", listWith(withIds), false},
        {"one without", listWith("{\"Name\":\"x\"}"), true},
        {"one null", listWith("{\"Id\":null}"), true},
        {"one blank", listWith("{\"Id\":\" \"}"), true},
        {"repeated, the later blank", listWith("{\"Id\":\"" + kIdB + "\",\"Id\":\"\"}"), true},
        {"repeated, the later set", listWith("{\"Id\":\"\",\"Id\":\"" + kIdB + "\"}"), false},
        {"a null entry", listWith("null"), false},
    };
    for (const auto& c : cases) {
        for (const qsizetype stretch : {qsizetype(1), qsizetype(64), ServerListReader::DefaultStretchBytes}) {
            SCOPED_TRACE(std::string(c.name) + ", stretch " + std::to_string(stretch));
            bool lacksIds = !c.lacks;
            const auto read = ServerListReader::Read(c.text, QThread::currentThread(), &lacksIds, stretch);
            ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
            EXPECT_EQ(lacksIds, c.lacks);
        }
    }
}

} // namespace
