/*
 * Reads and writes the desktop proxy setting in up to two places: GNOME's through the gsettings
 * program, KDE's by editing kioslaverc. Open must run first, because it probes both and fills
 * m_locations; the location number other calls take is an index into that list. Each of those
 * calls then branches on the place found, to ReadKdeValue and SetKdeValues for KDE or to Gsettings
 * and the GVariant text helpers for GNOME. ReadStoredValue and WriteStoredValue form a pair for
 * saving a value and putting it back. NotifyChanged comes after the writes, since none of them
 * announces itself to KDE programs.
 */
#include "platform/linux/LinuxProxySettingsStore.h"

#include "platform/DesktopEntryText.h"
#include "platform/PlatformLog.h"
#include "platform/linux/LinuxElevatedCommandRunner.h"
#include "storage/FileText.h"
#include "storage/FolderOwner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
const QString kSchema = QStringLiteral("org.gnome.system.proxy");
const QString kHttpSchema = QStringLiteral("org.gnome.system.proxy.http");
const QString kHttpsSchema = QStringLiteral("org.gnome.system.proxy.https");
const QString kKdeGroup = QStringLiteral("[Proxy Settings]");
constexpr int kProgramTimeoutMs = 5000;

// The desktop's proxy file, read without waiting on it and within a bound;
// nothing when it cannot be read (a FIFO or a device in its place included).
std::optional<QByteArray> ReadKdeConfig(const QString& path)
{
    try {
        return FileText::ReadAllBytes(path, FileText::MaxSmallFileBytes);
    } catch (const std::exception& e) {
        // The exception ends here as an empty optional, which lets SetKdeValues refuse to replace
        // a file it could not read.
        qCWarning(lcPlatform).noquote() << e.what();
        return std::nullopt;
    }
}

bool SplitHostPort(const QString& hostAndPort, QString& host, int& port)
{
    // Splitting at the last colon keeps IPv6 hosts whole: "[::1]:8080" gives the host "::1" and
    // the port 8080. An empty host, as in ":8080", fails, and so does a port outside 0 to 65535.
    // The host is set only on success, but the port may have changed on failure too.
    const qsizetype colon = hostAndPort.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    port = hostAndPort.mid(colon + 1).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return false;
    host = hostAndPort.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return true;
}

QString JoinHostPort(const QString& host, const QString& port)
{
    // A host with a colon in it gets brackets, so that the port can still be told apart: "::1" and
    // "8080" give "[::1]:8080".
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') + port;
}

QString KdeKey(ProxyScheme scheme)
{
    return scheme == ProxyScheme::Http ? QStringLiteral("httpProxy") : QStringLiteral("httpsProxy");
}

// The keys of the mode and the bypass list; the pairs have schemas of their own.
QString GnomeValueKey(ProxyValue value)
{
    return value == ProxyValue::Mode ? QStringLiteral("mode") : QStringLiteral("ignore-hosts");
}

QString KdeValueKey(ProxyValue value)
{
    switch (value) {
    case ProxyValue::Mode:
        return QStringLiteral("ProxyType");
    case ProxyValue::HttpServer:
        return KdeKey(ProxyScheme::Http);
    case ProxyValue::HttpsServer:
        return KdeKey(ProxyScheme::Https);
    // Leaves the switch for the return below, which gives every path through the function a key.
    case ProxyValue::BypassList:
        break;
    }
    return QStringLiteral("NoProxyFor");
}

QString KdeUnescape(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Escapes are taken as pairs from left to right, so an escaped backslash followed by "n"
        // becomes a backslash and an "n", not a line break. An unknown escape yields its second
        // character, and a lone backslash at the end stays.
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            if (n == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (n == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (n == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (n == QLatin1Char('s'))
                out += QLatin1Char(' ');
            else
                out += n;
        } else {
            out += value[i];
        }
    }
    return out;
}
} // namespace

bool LinuxProxySettingsStore::IsKde() const
{
    // The variable can list several desktops separated by colons. Each part is compared whole, so
    // "Foo:kde" matches and "KDEish" does not.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    for (const QString& part : desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (part.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Runs gsettings and returns true only when the program was found, exited by itself within the
// time limit and gave exit code 0. The output is filled for a non-zero exit code as well, so
// callers have to look at the result before they use the text.
bool LinuxProxySettingsStore::Gsettings(const QStringList& arguments, QByteArray* output)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty())
        return false;
    const CommandRunResult result = LinuxElevatedCommandRunner().Run(program, arguments, false, kProgramTimeoutMs);
    if (result.Result != CommandRunResult::Outcome::Exited)
        return false;
    if (output)
        *output = result.StandardOutput.toUtf8();
    return result.ExitCode == 0;
}

bool LinuxProxySettingsStore::GnomeAvailable()
{
    if (!m_gnomeAvailable) {
        QByteArray out;
        // A missing schema makes the program fail and a locked key makes it print "false"; either
        // way GNOME is left out. The answer, yes or no, is kept until Open clears it, which spares
        // further program runs.
        m_gnomeAvailable = Gsettings({QStringLiteral("writable"), kSchema, QStringLiteral("mode")}, &out) && out.trimmed() == "true";
    }
    return *m_gnomeAvailable;
}

bool LinuxProxySettingsStore::Open()
{
    // The cached answer is dropped so that each Open probes the desktop anew. The order of the two
    // checks sets the numbering: with both present GNOME is 0 and KDE is 1, but KDE is 0 when it
    // stands alone. A number is therefore good only until the next Open, while LocationName tells
    // which place it means.
    m_gnomeAvailable.reset();
    m_locations.clear();
    if (GnomeAvailable())
        m_locations.append(Location::Gnome);
    if (IsKde())
        m_locations.append(Location::Kde);
    return !m_locations.isEmpty();
}

int LinuxProxySettingsStore::LocationCount()
{
    return int(m_locations.size());
}

QString LinuxProxySettingsStore::LocationName(int location)
{
    const auto where = LocationAt(location);
    if (!where)
        return {};
    return *where == Location::Kde ? QStringLiteral("kde") : QStringLiteral("gnome");
}

std::optional<LinuxProxySettingsStore::Location> LinuxProxySettingsStore::LocationAt(int index) const
{
    // A number kept from before another Open may no longer fit the list, so it is checked here
    // once for all callers, which report failure on an empty result.
    if (index < 0 || index >= m_locations.size())
        return std::nullopt;
    return m_locations[index];
}

QString LinuxProxySettingsStore::GVariantString(const QString& text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        // Without the backslash, a quote inside the text would end the GVariant string early. For
        // example, it's becomes 'it\'s'. Control characters are left out altogether.
        if (c == QLatin1Char('\'') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue;
        out += c;
    }
    return out + QLatin1Char('\'');
}

std::optional<QString> LinuxProxySettingsStore::ParseGVariantString(const QString& text)
{
    const QString t = text.trimmed();
    // A single quote character would otherwise pass as both the opening and the closing quote.
    if (t.size() < 2)
        return std::nullopt;
    const QChar quote = t.front();
    // Both kinds of quote are accepted because GVariant prints a text that contains a single quote
    // in double quotes.
    if ((quote != QLatin1Char('\'') && quote != QLatin1Char('"')) || t.back() != quote)
        return std::nullopt;
    QString out;
    for (qsizetype i = 1; i + 1 < t.size(); ++i) {
        // The backslash is skipped and the character after it is taken literally, so 'a\'b' gives
        // a'b. The bound on i keeps the closing quote from being taken as an escaped character.
        if (t[i] == QLatin1Char('\\') && i + 2 < t.size())
            ++i;
        out += t[i];
    }
    return out;
}

QStringList LinuxProxySettingsStore::TranslateBypassList(const QString& bypassList)
{
    // Matches one to three leading octets followed by a final ".*". A name pattern such as
    // "*.example.com" does not match and is passed on unchanged.
    static const QRegularExpression octetWildcard(QStringLiteral("^(\\d{1,3}(?:\\.\\d{1,3}){0,2})\\.\\*$"));
    QStringList out;
    for (const QString& raw : bypassList.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString item = raw.trimmed();
        if (item.isEmpty() || item.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0)
            continue;
        const auto m = octetWildcard.match(item);
        if (m.hasMatch()) {
            QStringList octets = m.captured(1).split(QLatin1Char('.'));
            const int prefix = int(octets.size()) * 8;
            while (octets.size() < 4)
                octets.append(QStringLiteral("0"));
            out.append(octets.join(QLatin1Char('.')) + QLatin1Char('/') + QString::number(prefix));
        } else {
            out.append(item);
        }
    }
    return out;
}

QString LinuxProxySettingsStore::KdeConfigFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kioslaverc");
}

// Returns the first match inside the proxy group, with its escapes resolved. An empty result
// stands for an unreadable file as well as for a missing key, so a caller that must tell them
// apart has to test the file itself, as ReadStoredValue does.
std::optional<QString> LinuxProxySettingsStore::ReadKdeValue(const QString& key)
{
    const std::optional<QByteArray> bytes = ReadKdeConfig(KdeConfigFile());
    if (!bytes)
        return std::nullopt;
    bool inGroup = false;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every header line decides anew, so a key of the same name in another group is not
            // picked up.
            inGroup = line == kKdeGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return KdeUnescape(line.mid(eq + 1).trimmed());
    }
    return std::nullopt;
}

// Makes all changes on the lines in memory and then replaces the file once, keeping the other
// lines and their order. A value overwrites each line of its key in the group, or is inserted when
// there is none; an empty optional removes each such line.
bool LinuxProxySettingsStore::SetKdeValues(const QList<std::pair<QString, std::optional<QString>>>& values)
{
    const QString path = KdeConfigFile();
    QStringList lines;
    {
        if (QFile::exists(path)) {
            const std::optional<QByteArray> bytes = ReadKdeConfig(path);
            // Going on with no lines would replace the user's whole file with just the proxy
            // group.
            if (!bytes)
                return false;
            lines = QString::fromUtf8(*bytes).split(QLatin1Char('\n'));
            // The file's last line break leaves an empty element after the split. It is removed
            // because a line break is written again at the end; otherwise the file would grow by a
            // blank line with each save.
            if (!lines.isEmpty() && lines.back().isEmpty())
                lines.removeLast();
        }
    }
    qsizetype groupStart = -1;
    // The index one past the group's last line; it stays at the end of the file when no other
    // header follows.
    qsizetype groupEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        if (!t.startsWith(QLatin1Char('[')))
            continue;
        if (groupStart >= 0) {
            groupEnd = i;
            break;
        }
        if (t == kKdeGroup)
            groupStart = i;
    }
    // A missing group is added at the end, set off by a blank line. Its range is empty at first,
    // so every value goes through the insertion below.
    if (groupStart < 0) {
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines.append(QString());
        lines.append(kKdeGroup);
        groupStart = lines.size() - 1;
        groupEnd = lines.size();
    }
    for (const auto& [key, value] : values) {
        bool done = false;
        for (qsizetype i = groupStart + 1; i < groupEnd; ++i) {
            const qsizetype eq = lines[i].indexOf(QLatin1Char('='));
            if (eq <= 0 || lines[i].left(eq).trimmed() != key)
                continue;
            if (value) {
                lines[i] = key + QLatin1Char('=') + DesktopEntryText::EscapeValue(*value);
                done = true;
            } else {
                // Removing a line moves the following ones up by one. The end of the group moves
                // with them, and i steps back so that the line now in this place is looked at too.
                lines.removeAt(i);
                --groupEnd;
                --i;
            }
        }
        if (value && !done) {
            // Keep the group's keys together, before any blank lines that end it.
            qsizetype at = groupEnd;
            while (at > groupStart + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, key + QLatin1Char('=') + DesktopEntryText::EscapeValue(*value));
            ++groupEnd;
        }
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader sees either
    // the old content or the new. A failed write makes commit fail, which is why the results of
    // the writes are not looked at one by one.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(lines.join(QLatin1Char('\n')).toUtf8());
    out.write("\n");
    if (!out.commit())
        return false;
    try {
        // Written by a process running as root for the user: the file stays the user's.
        FolderOwner::ApplyToPath(path);
    } catch (const std::exception& e) {
        // The new values are already in place at this point, so a failed change of owner is only
        // logged and the call still succeeds.
        qCWarning(lcPlatform).noquote() << e.what();
    }
    return true;
}

std::optional<ProxyMode> LinuxProxySettingsStore::ReadMode(int location)
{
    const auto where = LocationAt(location);
    if (!where)
        return std::nullopt;
    if (*where == Location::Kde) {
        // KDE's own default is "no proxy".
        const QString type = ReadKdeValue(QStringLiteral("ProxyType")).value_or(QStringLiteral("0")).trimmed();
        if (type == QLatin1String("0"))
            return ProxyMode::Off;
        if (type == QLatin1String("1"))
            return ProxyMode::Manual;
        if (type == QLatin1String("2") || type == QLatin1String("3"))
            return ProxyMode::Automatic; // a script address, or discovery
        return ProxyMode::Other;
    }
    QByteArray out;
    if (!Gsettings({QStringLiteral("get"), kSchema, QStringLiteral("mode")}, &out))
        return std::nullopt;
    // gsettings prints the mode with its quotes, as 'manual', so they have to come off before the
    // comparison. A word not listed below gives Other, whereas a failed read or parse gives no
    // value.
    const auto mode = ParseGVariantString(QString::fromUtf8(out));
    if (!mode)
        return std::nullopt;
    if (*mode == QLatin1String("none"))
        return ProxyMode::Off;
    if (*mode == QLatin1String("manual"))
        return ProxyMode::Manual;
    if (*mode == QLatin1String("auto"))
        return ProxyMode::Automatic;
    return ProxyMode::Other;
}

bool LinuxProxySettingsStore::WriteMode(int location, ProxyMode mode)
{
    const auto where = LocationAt(location);
    // Automatic and Other are refused before anything is touched. Such a mode can only be put back
    // from its saved text, through WriteStoredValue.
    if (!where || (mode != ProxyMode::Off && mode != ProxyMode::Manual))
        return false;
    const bool manual = mode == ProxyMode::Manual;
    if (*where == Location::Kde)
        return SetKdeValues({{QStringLiteral("ProxyType"), manual ? QStringLiteral("1") : QStringLiteral("0")}});
    return Gsettings({QStringLiteral("set"), kSchema, QStringLiteral("mode"),
                      GVariantString(manual ? QStringLiteral("manual") : QStringLiteral("none"))});
}

bool LinuxProxySettingsStore::WriteProxyServer(int location, ProxyScheme scheme, const QString& hostAndPort)
{
    const auto where = LocationAt(location);
    QString host;
    int port = 0;
    if (!where || !SplitHostPort(hostAndPort, host, port))
        return false;
    if (*where == Location::Kde) {
        // KDE's own settings module writes "scheme://host port".
        const QString value = QStringLiteral("http://")
            + (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(' ')
            + QString::number(port);
        return SetKdeValues({{KdeKey(scheme), value}});
    }
    const QString& schema = scheme == ProxyScheme::Http ? kHttpSchema : kHttpsSchema;
    // The port is written only after the host has been accepted. It goes without quotes because
    // its key holds a number, while the host needs the quoted string form.
    return Gsettings({QStringLiteral("set"), schema, QStringLiteral("host"), GVariantString(host)})
        && Gsettings({QStringLiteral("set"), schema, QStringLiteral("port"), QString::number(port)});
}

NullableString LinuxProxySettingsStore::ReadProxyServer(int location, ProxyScheme scheme)
{
    const auto where = LocationAt(location);
    if (!where)
        return std::nullopt;
    if (*where == Location::Kde) {
        const auto value = ReadKdeValue(KdeKey(scheme));
        if (!value || value->trimmed().isEmpty())
            return std::nullopt;
        QString rest = value->trimmed();
        const qsizetype schemeEnd = rest.indexOf(QStringLiteral("://"));
        if (schemeEnd >= 0)
            rest = rest.mid(schemeEnd + 3);
        const qsizetype space = rest.lastIndexOf(QLatin1Char(' '));
        if (space > 0)
            return JoinHostPort(rest.left(space).trimmed().remove(QLatin1Char('[')).remove(QLatin1Char(']')),
                                rest.mid(space + 1).trimmed());
        return rest;
    }
    const QString& schema = scheme == ProxyScheme::Http ? kHttpSchema : kHttpsSchema;
    QByteArray hostText;
    QByteArray portText;
    if (!Gsettings({QStringLiteral("get"), schema, QStringLiteral("host")}, &hostText)
        || !Gsettings({QStringLiteral("get"), schema, QStringLiteral("port")}, &portText))
        return std::nullopt;
    const auto host = ParseGVariantString(QString::fromUtf8(hostText));
    // An empty host means that no proxy is set, whatever the port key holds.
    if (!host || host->isEmpty())
        return std::nullopt;
    QString port = QString::fromUtf8(portText).trimmed();
    if (const qsizetype space = port.lastIndexOf(QLatin1Char(' ')); space >= 0)
        port = port.mid(space + 1); // "uint32 8080"
    return JoinHostPort(*host, port);
}

bool LinuxProxySettingsStore::DeleteProxyServer(int location, ProxyScheme scheme)
{
    const auto where = LocationAt(location);
    if (!where)
        return false;
    if (*where == Location::Kde)
        return SetKdeValues({{KdeKey(scheme), std::nullopt}});
    const QString& schema = scheme == ProxyScheme::Http ? kHttpSchema : kHttpsSchema;
    // The host's result is kept and tested last, so that the port is reset even when resetting the
    // host failed.
    const bool host = Gsettings({QStringLiteral("reset"), schema, QStringLiteral("host")});
    return Gsettings({QStringLiteral("reset"), schema, QStringLiteral("port")}) && host;
}

bool LinuxProxySettingsStore::WriteProxyOverride(int location, const QString& bypassList)
{
    const auto where = LocationAt(location);
    if (!where)
        return false;
    const QStringList hosts = TranslateBypassList(bypassList);
    if (*where == Location::Kde)
        return SetKdeValues({{QStringLiteral("NoProxyFor"), hosts.join(QLatin1Char(','))}});
    QStringList quoted;
    for (const QString& h : hosts)
        quoted.append(GVariantString(h));
    return Gsettings({QStringLiteral("set"), kSchema, QStringLiteral("ignore-hosts"),
                      QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']')});
}

// Returns a value in the form WriteStoredValue takes back. The two kinds of nothing differ: an
// empty string says that the value is not set, no value says that it could not be read.
NullableString LinuxProxySettingsStore::ReadStoredValue(int location, ProxyValue value)
{
    const auto where = LocationAt(location);
    if (!where)
        return std::nullopt;
    if (*where == Location::Kde) {
        // No file means that nothing was ever set, which is a valid state to save and not a
        // failure.
        if (!QFile::exists(KdeConfigFile()))
            return QString();
        // ReadKdeValue alone would make an unreadable file look like a key that is not set, and
        // restoring that would delete the user's value.
        if (!ReadKdeConfig(KdeConfigFile()))
            return std::nullopt;
        return ReadKdeValue(KdeValueKey(value)).value_or(QString());
    }
    // GVariant texts, which "gsettings set" takes back as they are.
    if (value == ProxyValue::HttpServer || value == ProxyValue::HttpsServer) {
        const QString& schema = value == ProxyValue::HttpServer ? kHttpSchema : kHttpsSchema;
        QByteArray hostText;
        QByteArray portText;
        if (!Gsettings({QStringLiteral("get"), schema, QStringLiteral("host")}, &hostText)
            || !Gsettings({QStringLiteral("get"), schema, QStringLiteral("port")}, &portText))
            return std::nullopt;
        const QString host = QString::fromUtf8(hostText).trimmed();
        const QString port = QString::fromUtf8(portText).trimmed();
        // Parsed only to check the text and to see whether the host is empty; what gets stored is
        // the text with its quotes.
        const auto hostName = ParseGVariantString(host);
        if (!hostName || port.isEmpty())
            return std::nullopt;
        // No host is no pair: put back as unset, as ReadProxyServer sees it.
        if (hostName->isEmpty())
            return QString();
        // For example 'proxy.lan' on the first line and 8080 on the second; WriteStoredValue
        // splits at this line break.
        return host + QLatin1Char('\n') + port;
    }
    QByteArray out;
    if (!Gsettings({QStringLiteral("get"), kSchema, GnomeValueKey(value)}, &out))
        return std::nullopt;
    const QString text = QString::fromUtf8(out).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool LinuxProxySettingsStore::WriteStoredValue(int location, ProxyValue value, const QString& stored)
{
    const auto where = LocationAt(location);
    if (!where)
        return false;
    // An empty text removes the key, so that KDE's default applies again, and does not leave the
    // key behind with an empty value.
    if (*where == Location::Kde)
        return SetKdeValues({{KdeValueKey(value), stored.isEmpty() ? std::nullopt : std::optional<QString>(stored)}});
    // Only a value of the key's own type is taken; anything else fails in
    // gsettings and is reported as a failed write.
    if (value == ProxyValue::HttpServer || value == ProxyValue::HttpsServer) {
        const QString& schema = value == ProxyValue::HttpServer ? kHttpSchema : kHttpsSchema;
        if (stored.isEmpty()) {
            const bool host = Gsettings({QStringLiteral("reset"), schema, QStringLiteral("host")});
            return Gsettings({QStringLiteral("reset"), schema, QStringLiteral("port")}) && host;
        }
        const QStringList parts = stored.split(QLatin1Char('\n'));
        // A pair has exactly two lines; any other text is turned down before either key changes.
        if (parts.size() != 2)
            return false;
        // The parts are GVariant texts already. Passing them through GVariantString would make the
        // quotes part of the host name.
        return Gsettings({QStringLiteral("set"), schema, QStringLiteral("host"), parts[0]})
            && Gsettings({QStringLiteral("set"), schema, QStringLiteral("port"), parts[1]});
    }
    if (stored.isEmpty())
        return Gsettings({QStringLiteral("reset"), kSchema, GnomeValueKey(value)});
    return Gsettings({QStringLiteral("set"), kSchema, GnomeValueKey(value), stored});
}

void LinuxProxySettingsStore::NotifyChanged()
{
    // GSettings tells its readers by itself; KIO rereads its settings on this signal.
    if (!IsKde())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nobody to tell; the settings themselves have already been
    // written.
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/KIO/Scheduler"), QStringLiteral("org.kde.KIO.Scheduler"),
                                                     QStringLiteral("reparseSlaveConfiguration"));
    // The string argument is part of the signal's signature, which receivers match on.
    signal << QString();
    bus.send(signal);
}
