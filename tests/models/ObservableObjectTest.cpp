/*
 * Checks that property changes are announced completely and in the right order, on a small Counter
 * and on the real entry models. Counter records the exact sequence of hook, signals and command
 * requery in a shared log. For the entry models, NotifySpies listens to the NOTIFY signals found
 * through the meta-object, so a test can compare what fired with what should have. The routing
 * rule has no signals and is read as a gadget. Counter declares Q_OBJECT in a source file, which
 * is why the moc output is included at the end.
 */
#include "models/ObservableObject.h"
#include "models/CustomRoutingRule.h"
#include "models/RelayCommand.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

// A small view model with the usual shapes: a stored property with two computed
// dependents, a change hook and a command that depends on it.
class Counter : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(int Count READ count NOTIFY countChanged)
    Q_PROPERTY(bool IsEmpty READ isEmpty NOTIFY isEmptyChanged)
    Q_PROPERTY(QString CountText READ countText NOTIFY countTextChanged)

public:
    // Must be set before the first real change, as the hook writes through it unchecked.
    QStringList* log = nullptr;
    RelayCommand* command = nullptr;

    int count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    QString countText() const { return QString::number(m_count); }

    void setCount(int value)
    {
        // Built once and shared by all counters. The changed property comes first, then its
        // dependents, and announcements follow this order.
        static const PropertyNames names("Count", {"IsEmpty", "CountText"});
        // The first callback runs once the new value is stored but before propertyChanged, so it
        // already sees the new count. The second runs after all the change signals, when
        // CanExecute handlers can read a settled state.
        SetProperty(
            m_count, value, names, [this]() { *log << QStringLiteral("hook sees %1").arg(m_count); },
            [this]() {
                // The null entry next to the command checks that a list with gaps is accepted.
                RequeryCommands({command, nullptr});
            });
    }

signals:
    void countChanged();
    void isEmptyChanged();
    void countTextChanged();

private:
    int m_count = 0;
};

// One QSignalSpy on the NOTIFY signal of every property of an object.
struct NotifySpies
{
    explicit NotifySpies(QObject* object)
    {
        const QMetaObject* meta = object->metaObject();
        // Starting after QObject's own properties leaves out objectName, which the models do not
        // announce themselves.
        for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            names << QString::fromLatin1(p.name());
            // A property without a signal still gets a null entry, which keeps names and spies at
            // matching indexes.
            if (p.hasNotifySignal())
                spies.push_back(std::make_unique<QSignalSpy>(object, p.notifySignal()));
            else
                spies.push_back(nullptr);
        }
    }
    // The properties whose signal fired since the last call.
    QSet<QString> take()
    {
        QSet<QString> fired;
        for (size_t i = 0; i < spies.size(); ++i) {
            if (spies[i] && !spies[i]->isEmpty())
                fired.insert(names[qsizetype(i)]);
            // Clearing makes the next call report new signals only. Properties that share one
            // signal have separate spies, so all of them are reported.
            if (spies[i])
                spies[i]->clear();
        }
        return fired;
    }
    QStringList withoutSignal() const
    {
        QStringList missing;
        for (size_t i = 0; i < spies.size(); ++i) {
            if (!spies[i])
                missing << names[qsizetype(i)];
        }
        return missing;
    }
    // Runs parallel to spies: the same index means the same property.
    QStringList names;
    // Held by pointer because a QSignalSpy is a QObject and cannot be copied or moved.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

} // namespace

TEST(ObservableObject, SetterFollowsTheConventionAndEmitsEachNotifySignalWithItsName)
{
    Counter c;
    QStringList log;
    c.log = &log;
    RelayCommand command([]() {});
    c.command = &command;
    // Connected before the change, so the log shows where the requery falls among the signals.
    QObject::connect(&command, &RelayCommand::CanExecuteChanged, [&]() { log << QStringLiteral("requery"); });
    QObject::connect(&c, &ObservableObject::propertyChanging, [&](const QString& n) { log << u'-' + n; });
    QObject::connect(&c, &ObservableObject::propertyChanged, [&](const QString& n) { log << u'+' + n; });
    QObject::connect(&c, &Counter::countChanged, [&]() { log << QStringLiteral("!Count"); });
    QObject::connect(&c, &Counter::isEmptyChanged, [&]() { log << QStringLiteral("!IsEmpty"); });
    QObject::connect(&c, &Counter::countTextChanged, [&]() { log << QStringLiteral("!CountText"); });

    // Going from 0 to 3 gives all the changing notices first, then the hook, then for each name
    // the general signal followed by its own, and the requery last.
    c.setCount(3);
    EXPECT_EQ(log,
              (QStringList{"-Count", "-IsEmpty", "-CountText", "hook sees 3", "+Count", "!Count", "+IsEmpty", "!IsEmpty", "+CountText",
                           "!CountText", "requery"}));
    log.clear();
    // Setting the same value again must do nothing at all: no signals, no hook and no requery.
    c.setCount(3);
    EXPECT_TRUE(log.isEmpty());
}

TEST(ObservableObject, EveryServerEntryPropertyFollowsItsAnnouncement)
{
    // A source whose every connection field differs from a new entry's.
    ServerEntry source;
    // The values need not be meaningful. They only have to differ from the defaults, since an
    // equal value would announce nothing and its property would be reported as silent.
    const QString x = QStringLiteral("x");
    source.SetName(x), source.SetHost(x), source.SetProtocol(x), source.SetEncryption(x), source.SetUsername(x);
    source.SetPassword(x), source.SetUuid(x), source.SetNetwork(x), source.SetPath(x), source.SetWsHost(x);
    source.SetXhttpMode(x), source.SetXhttpExtra(x), source.SetSecurity(x), source.SetSni(x);
    source.SetFingerprint(x), source.SetPinnedPeerCertSha256(x), source.SetEchConfigList(x);
    source.SetEchForceQuery(x), source.SetPublicKey(x), source.SetShortId(x), source.SetSpiderX(x);
    source.SetFlow(x), source.SetVlessEncryption(x), source.SetFinalmask(x), source.SetChainEntryServerId(x);
    source.SetChainExitServerId(x), source.SetWgPrivateKey(x), source.SetWgPublicKey(x);
    source.SetWgPreSharedKey(x), source.SetWgLocalAddress(x), source.SetWgReserved(x);
    source.SetPort(7), source.SetAlterId(7), source.SetWgMtu(7), source.SetAllowInsecure(true);
    source.SetUseSystemCa(true);

    ServerEntry e;
    // Created before the changes, because a spy records only what is emitted after it is attached.
    NotifySpies spies(&e);
    EXPECT_TRUE(spies.withoutSignal().isEmpty()) << spies.withoutSignal().join(u' ').toStdString();
    // Copying covers the connection fields, and the setters after it cover the rest, so that
    // together they touch each property.
    e.CopyConfigFrom(source);
    e.SetSubscriptionId(QStringLiteral("s"));
    e.SetIsFavorite(true);
    e.SetId(QStringLiteral("0123456789abcdef0123456789abcdef"));
    e.SetIsActive(true);
    e.SetLatencyMs(12);
    e.SetIsTestingLatency(true);
    const QSet<QString> fired = spies.take();
    QStringList silent;
    // Going through the names from the meta-object means a newly added property fails here until
    // this test changes it and it is announced.
    for (const QString& name : spies.names) {
        if (!fired.contains(name))
            silent << name;
    }
    EXPECT_TRUE(silent.isEmpty()) << silent.join(u' ').toStdString();

    // Views read texts, not nullable texts: null shows as the empty text.
    e.SetName(std::nullopt);
    EXPECT_EQ(e.property("Name"), QVariant(QString()));
    EXPECT_EQ(e.property("LatencyMs"), QVariant(12));
    // Unlike a null text, a null number has no empty form to show and reads as an invalid
    // QVariant.
    e.SetLatencyMs(std::nullopt);
    EXPECT_FALSE(e.property("LatencyMs").isValid());
    EXPECT_EQ(e.property("DisplayProtocol"), QVariant(QStringLiteral("x")));
}

TEST(ObservableObject, SubscriptionEntrySignalsFollowItsAnnouncementsAndNeverAnnounceChanging)
{
    SubscriptionEntry s;
    NotifySpies spies(&s);
    EXPECT_TRUE(spies.withoutSignal().isEmpty()) << spies.withoutSignal().join(u' ').toStdString();
    int changing = 0;
    QObject::connect(&s, &ObservableObject::propertyChanging, [&](const QString&) { ++changing; });

    struct Case
    {
        const char* what;
        std::function<void(SubscriptionEntry&)> change;
        // Compared as an exact set, so an unexpected signal fails just as a missing one does.
        QSet<QString> expected;
    };
    // The cases run in order on one entry and their changes add up, so each must set a value the
    // entry does not hold yet.
    const Case cases[] = {
        {"busy", [](SubscriptionEntry& x) { x.SetIsBusy(true); }, {"IsBusy", "IsNotBusy"}},
        {"name", [](SubscriptionEntry& x) { x.SetName(QStringLiteral("Work")); }, {"Name"}},
        {"error", [](SubscriptionEntry& x) { x.SetLastError(QStringLiteral("boom")); }, {"LastError", "HasError", "LastErrorText"}},
        {"usage",
         [](SubscriptionEntry& x) {
             SubscriptionUserInfo u;
             // Only Total is given, yet the whole usage group is announced, Upload included,
             // although Upload stays null as checked at the end.
             u.Total = 10;
             x.SetUsage(u);
         },
         {"Upload", "Download", "Total", "Expire", "HasTraffic", "TrafficText", "HasExpiry", "ExpiryText", "TrafficLineText"}},
        {"interval",
         [](SubscriptionEntry& x) { x.SetAutoRefreshIntervalMinutes(60); },
         {"AutoRefreshIntervalMinutes", "IsAutoRefreshEnabled", "AutoRefreshSummaryText", "UpdateStatusText"}},
        {"updated",
         [](SubscriptionEntry& x) { x.SetLastUpdated(DateTimeOffset::UtcNow()); },
         {"LastUpdated", "LastUpdatedText", "UpdateStatusText"}},
    };
    for (const Case& c : cases) {
        c.change(s);
        // Taking the signals also clears them, so a case sees just its own.
        EXPECT_EQ(spies.take(), c.expected) << c.what;
    }
    // This model announces changes only after the fact, so the counter must still be 0 after all
    // the cases.
    EXPECT_EQ(changing, 0);
    EXPECT_EQ(s.property("Name"), QVariant(QStringLiteral("Work")));
    EXPECT_EQ(s.property("Total"), QVariant(qint64(10)));
    EXPECT_FALSE(s.property("Upload").isValid());
}

TEST(ObservableObject, CustomRoutingRuleIsReadableAsAGadget)
{
    CustomRoutingRule rule;
    rule.Type = QStringLiteral("ip");
    rule.SetMatchValues({QStringLiteral("10.0.0.0/8"), QStringLiteral("1.1.1.1")});
    const QMetaObject& meta = CustomRoutingRule::staticMetaObject;
    // A misspelt name gives index -1 and an invalid property, which reads as an invalid QVariant
    // and fails the comparison.
    auto read = [&](const char* name) { return meta.property(meta.indexOfProperty(name)).readOnGadget(&rule); };
    EXPECT_EQ(read("Type"), QVariant(QStringLiteral("ip")));
    EXPECT_EQ(read("Ip"), QVariant(QStringList{"10.0.0.0/8", "1.1.1.1"}));
    // The list is null in the rule, but the gadget property shows it as an empty string list.
    EXPECT_EQ(read("Domain"), QVariant(QStringList()));
    EXPECT_EQ(read("MatchSummary"), QVariant(QStringLiteral("10.0.0.0/8 \u00B7 1.1.1.1")));
    // The property holds the enum as a plain int, so the expected value is converted the same way.
    EXPECT_EQ(read("IpVisibility"), QVariant(int(Visibility::Visible)));
    EXPECT_EQ(read("DomainVisibility"), QVariant(int(Visibility::Collapsed)));
}

#include "ObservableObjectTest.moc"
