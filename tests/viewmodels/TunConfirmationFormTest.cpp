/*
 * Drives the TUN confirmation form without a dialog: a fake interface list goes in, the form is
 * edited through its setters, and the outcome is read from its getters or from the settings it is
 * closed into. The stored MTU and interface name may be out of range, blank or unknown, and the
 * tests fix what each falls back to. Settings change only on the primary button, which is why the
 * confirm test compares them before and after a cancel.
 */
#include "viewmodels/forms/TunConfirmationForm.h"

#include "models/AppSettings.h"

#include "fakes/FakeNetworkInterfaces.h"

#include "FormTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Three of these eight interfaces are fit to offer: Wireless, Wi-Fi and Ethernet 2. The others are
// down, loopback or tunnel-like. They are listed out of order so that a form which merely kept the
// input order would fail the sorting test.
FakeNetworkInterfaces machine()
{
    using F = NetworkInterfaceFacts;
    FakeNetworkInterfaces fake;
    fake.Interfaces = QList<F>{
        // Names whose order is the same in every collation.
        FakeNetworkInterfaces::Make(QStringLiteral("Wireless"), F::TypeWireless, true, 0, {}, {}),
        FakeNetworkInterfaces::Make(QStringLiteral("Wi-Fi"), F::TypeWireless, true, 0, {}, {}),
        FakeNetworkInterfaces::Make(QStringLiteral("Ethernet 2"), F::TypeEthernet, true, 0, {}, {}),
        FakeNetworkInterfaces::Make(QStringLiteral("Ethernet 4"), F::TypeEthernet, false, 0, {}, {}),
        FakeNetworkInterfaces::Make(QStringLiteral("lo"), F::TypeLoopback, true, 0, {}, {}),
        FakeNetworkInterfaces::Make(QStringLiteral("xray-tun"), F::TypeOther, true, 0, {}, {}),
        FakeNetworkInterfaces::Make(QStringLiteral("wg0"), F::TypeTunnel, true, 0, {}, {}),
        FakeNetworkInterfaces::Make(QStringLiteral("tun9"), F::TypeOther, true, 0, {}, {}, QStringLiteral("Xray Tunnel adapter")),
    };
    return fake;
}

// Flattens the choices to their tags in display order, so one comparison checks content, order and
// count together.
QStringList tags(const TunConfirmationForm& form)
{
    QStringList list;
    for (const TunInterfaceChoice& c : form.InterfaceChoices())
        list << c.Tag;
    return list;
}

} // namespace

TEST(TunConfirmationForm, MtuReadsBackThroughTheTunRule)
{
    // The fraction is cut off first, then the range 68 to 9000 is applied with both ends included:
    // 9000.99 becomes 9000 and passes, while 10000 becomes 1500. Empty text also gives 1500, but
    // text that is no number leaves the opening value of 1400 in place.
    struct Case
    {
        const char16_t* typed;
        int mtu;
    };
    // Opened with 1400 each time.
    const QList<Case> cases{
        {u"1400", 1400}, {u"60", 1500}, {u"10000", 1500}, {u"1499.9", 1499}, {u"", 1500},    {u"-1", 1500},
        {u"1e9", 1500},  {u"68", 68},   {u"9000", 9000},  {u"3e10", 1500},   {u"abc", 1400}, {u"9000.99", 9000},
    };
    FakeNetworkInterfaces none;
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        // A new form for each case keeps the opening value at 1400. With one shared form, the
        // "abc" case would read back whatever the case before it had left.
        TunConfirmationForm form(1400, QStringLiteral("auto"), false, false, &none);
        form.SetMtuText(c.typed);
        EXPECT_EQ(form.Mtu(), c.mtu);
    }
    // The stored value is shown as it is and only normalised when read back.
    TunConfirmationForm stored(20000, QStringLiteral("auto"), false, false, &none);
    EXPECT_EQ(stored.MtuValue(), 20000);
    EXPECT_EQ(stored.Mtu(), 1500);
}

TEST(TunConfirmationForm, OffersTheUpInterfacesThatAreNotTunLikeSorted)
{
    auto fake = machine();
    const TunConfirmationForm form(1500, QStringLiteral("auto"), false, false, &fake);
    // The automatic choice stays first and outside the sorting, so index 0 means automatic
    // whatever the machine has.
    EXPECT_EQ(tags(form),
              (QStringList{QStringLiteral("auto"), QStringLiteral("Ethernet 2"), QStringLiteral("Wi-Fi"), QStringLiteral("Wireless")}));
    EXPECT_TRUE(form.InterfaceChoices().first().IsAutomatic);
    EXPECT_EQ(form.SelectedInterfaceIndex(), 0);
    EXPECT_EQ(form.SelectedInterface(), QStringLiteral("auto"));
}

TEST(TunConfirmationForm, TheStoredInterfaceIsSelectedOrKeptAsAnExtraChoice)
{
    // A stored name is matched without regard to case and takes on the interface's own spelling,
    // so "wi-fi" selects "Wi-Fi". Blank and null both mean automatic. A name that matches nothing
    // offered is kept as an extra choice, so opening the form does not lose the user's setting.
    struct Case
    {
        NullableString stored;
        QString selected;
        bool extra;
    };
    const QList<Case> cases{
        {QStringLiteral("AUTO"), QStringLiteral("auto"), false},
        {QStringLiteral("wi-fi"), QStringLiteral("Wi-Fi"), false},
        {QStringLiteral("Ethernet 3"), QStringLiteral("Ethernet 3"), true},
        {QStringLiteral("   "), QStringLiteral("auto"), false},
        {std::nullopt, QStringLiteral("auto"), false},
        // This program's own adapter is never offered, but a stored name is kept.
        {QStringLiteral("xray-tun"), QStringLiteral("xray-tun"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<null>")).toStdString());
        auto fake = machine();
        const TunConfirmationForm form(1500, c.stored, false, false, &fake);
        EXPECT_EQ(form.SelectedInterface(), c.selected);
        // Four is the automatic choice plus the three offered interfaces; a kept name makes it
        // five.
        EXPECT_EQ(form.InterfaceChoices().size(), c.extra ? 5 : 4);
    }
}

TEST(TunConfirmationForm, AFailedInterfaceQueryOffersOnlyAutomaticAndTheStoredName)
{
    FakeNetworkInterfaces broken;
    // A null list stands for a query that failed, as opposed to a machine with no interfaces.
    broken.Interfaces = std::nullopt;
    const TunConfirmationForm form(1500, QStringLiteral("Ethernet 2"), false, false, &broken);
    EXPECT_EQ(tags(form), (QStringList{QStringLiteral("auto"), QStringLiteral("Ethernet 2")}));
    EXPECT_EQ(form.SelectedInterface(), QStringLiteral("Ethernet 2"));
}

TEST(TunConfirmationForm, ConfirmWritesTheFourOptionsAndCancelWritesNothing)
{
    auto fake = machine();
    AppSettings settings;
    settings.TunMtu = 1400;
    settings.TunOutboundInterface = QStringLiteral("auto");
    // The whole settings object is compared as serialized bytes, so a cancel that altered some
    // other stored field would show up too.
    const QByteArray before = AppJsonSerializerContext::Write(settings);

    TunConfirmationForm form(settings, &fake);
    form.SetMtuText(u"1280");
    // Index 1 is the first entry after automatic, which is Ethernet 2 in the sorted list.
    form.SetSelectedInterfaceIndex(1);
    form.SetIpv6Enabled(true);
    form.SetLeakGuardEnabled(true);
    EXPECT_FALSE(form.Close(DialogButton::Close, settings));
    EXPECT_EQ(AppJsonSerializerContext::Write(settings), before);

    // The same form is closed a second time: the cancel left its edits intact, so they can still
    // be confirmed.
    ASSERT_TRUE(form.Close(DialogButton::Primary, settings));
    EXPECT_EQ(settings.TunMtu, 1280);
    EXPECT_EQ(settings.TunOutboundInterface, QStringLiteral("Ethernet 2"));
    EXPECT_TRUE(settings.TunIpv6Enabled);
    EXPECT_TRUE(settings.TunLeakGuardEnabled);
}

TEST(TunConfirmationForm, MoreOptionsStartHiddenAndToggle)
{
    FakeNetworkInterfaces none;
    TunConfirmationForm form(1500, QStringLiteral("auto"), true, false, &none);
    EXPECT_TRUE(form.Ipv6Enabled());
    EXPECT_FALSE(form.MoreOptionsVisible());
    form.ToggleMoreOptions();
    EXPECT_TRUE(form.MoreOptionsVisible());
    form.ToggleMoreOptions();
    EXPECT_FALSE(form.MoreOptionsVisible());
}
