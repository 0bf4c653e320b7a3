/*
 * Checks that the DNS form keeps edits to itself until it is closed. A form is built from stored
 * settings and a flag for whether fake DNS is available, then changed through setters, presets or
 * a reset. Close writes the result into the settings passed to it and returns true for the primary
 * button; for the close button it returns false and leaves them untouched.
 */
#include "viewmodels/forms/DnsSettingsForm.h"

#include "models/AppSettings.h"

#include "FormTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Each value differs from what ResetDefaults gives, so a field that the load or the reset forgets
// shows up in a test.
AppSettings customised()
{
    AppSettings s;
    s.DirectDnsServer = QStringLiteral("223.5.5.5");
    s.ProxyDnsServer = QStringLiteral("https://dns.google/dns-query");
    s.DnsQueryStrategy = QStringLiteral("UseIP");
    s.DnsCacheEnabled = false;
    s.FakeDnsEnabled = true;
    return s;
}

} // namespace

TEST(DnsSettingsForm, OpensWithTheStoredValues)
{
    const DnsSettingsForm form(customised(), true);
    EXPECT_EQ(form.DirectServer(), QStringLiteral("223.5.5.5"));
    EXPECT_EQ(form.ProxyServer(), QStringLiteral("https://dns.google/dns-query"));
    EXPECT_EQ(form.StrategyIndex(), 2);
    EXPECT_FALSE(form.CacheEnabled());
    EXPECT_TRUE(form.FakeDnsOn());
}

// A stored text that matches no choice selects the first one, and saving then replaces it: "AsIs"
// opens at index 0 and is written back as "UseIPv4".
TEST(DnsSettingsForm, StrategyIsMatchedExactlyAndSavedFromTheChoice)
{
    struct Case
    {
        const char* stored;
        int index;
        const char* saved;
    };
    const QList<Case> cases{
        {"UseIPv4", 0, "UseIPv4"}, {"UseIPv6", 1, "UseIPv6"}, {"UseIP", 2, "UseIP"},
        {"useipv6", 0, "UseIPv4"}, {"", 0, "UseIPv4"},        {"AsIs", 0, "UseIPv4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        AppSettings s;
        s.DnsQueryStrategy = QString::fromLatin1(c.stored);
        // The form can be const because Close changes only the settings it is given.
        const DnsSettingsForm form(s, false);
        EXPECT_EQ(form.StrategyIndex(), c.index);
        ASSERT_TRUE(form.Close(DialogButton::Primary, s));
        EXPECT_EQ(s.DnsQueryStrategy, QString::fromLatin1(c.saved));
    }
}

TEST(DnsSettingsForm, ServersAreStoredTrimmedBlankAsNullAndGarbageAsTyped)
{
    struct Case
    {
        QString typed;
        NullableString stored;
    };
    const QList<Case> cases{
        {QStringLiteral("  8.8.8.8 "), QStringLiteral("8.8.8.8")},
        {QStringLiteral(" \t "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("not a server :::"), QStringLiteral("not a server :::")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Starts with both servers set, so a blank entry has to overwrite an existing address with
        // null and not merely leave a null in place.
        AppSettings s = customised();
        DnsSettingsForm form(s, true);
        form.SetDirectServer(c.typed);
        form.SetProxyServer(c.typed);
        ASSERT_TRUE(form.Close(DialogButton::Primary, s));
        EXPECT_EQ(s.DirectDnsServer, c.stored);
        EXPECT_EQ(s.ProxyDnsServer, c.stored);
    }
}

TEST(DnsSettingsForm, PresetsFillTheirGroupsBox)
{
    AppSettings s;
    DnsSettingsForm form(s, false);
    // Presets count from zero, so 2 picks the third of the four direct servers.
    form.ApplyDirectPreset(2);
    form.ApplyProxyPreset(3);
    EXPECT_EQ(form.DirectServer(), QStringLiteral("114.114.114.114"));
    EXPECT_TRUE(form.ProxyServer().startsWith(QLatin1String("https://")));
    EXPECT_TRUE(form.ProxyServer().endsWith(QLatin1String("/dns-query")));
    // The box must still hold an address of the same shape after this index; a cleared box would
    // fail the next check.
    form.ApplyProxyPreset(9);
    EXPECT_TRUE(form.ProxyServer().endsWith(QLatin1String("/dns-query")));
    EXPECT_EQ(DnsSettingsForm::DirectPresets().size(), 4);
    EXPECT_EQ(DnsSettingsForm::ProxyPresets().first().Label, QStringLiteral("Dns_Provider_Google"));
}

TEST(DnsSettingsForm, WithoutFakeDnsTheSwitchIsOffDisabledAndLeftAlone)
{
    AppSettings s = customised();
    DnsSettingsForm form(s, false);
    EXPECT_FALSE(form.FakeDnsSwitchEnabled());
    EXPECT_FALSE(form.FakeDnsOn());
    form.SetFakeDnsOn(true);
    EXPECT_FALSE(form.FakeDnsOn());
    ASSERT_TRUE(form.Close(DialogButton::Primary, s));
    // Still true from customised(). The form showed the switch as off but did not write that, so
    // the stored choice outlives a time without fake DNS.
    EXPECT_TRUE(s.FakeDnsEnabled);
}

TEST(DnsSettingsForm, ResetKeepsTheDialogOpenAndWritesOnlyOnSave)
{
    // Comparing the serialised bytes covers the whole settings at once, so a change to any written
    // field on cancel is noticed.
    const QByteArray before = AppJsonSerializerContext::Write(customised());

    AppSettings cancelled = customised();
    DnsSettingsForm form(cancelled, true);
    form.ResetDefaults();
    EXPECT_EQ(form.DirectServer(), QString());
    EXPECT_EQ(form.StrategyIndex(), 0);
    EXPECT_TRUE(form.CacheEnabled());
    EXPECT_FALSE(form.FakeDnsOn());
    EXPECT_FALSE(form.Close(DialogButton::Close, cancelled));
    EXPECT_EQ(AppJsonSerializerContext::Write(cancelled), before);

    AppSettings saved = customised();
    DnsSettingsForm again(saved, true);
    again.ResetDefaults();
    ASSERT_TRUE(again.Close(DialogButton::Primary, saved));
    // The reset empties the box, and an empty box is saved as null, not as an empty string.
    EXPECT_EQ(saved.DirectDnsServer, std::nullopt);
    EXPECT_EQ(saved.ProxyDnsServer, std::nullopt);
    EXPECT_EQ(saved.DnsQueryStrategy, QStringLiteral("UseIPv4"));
    EXPECT_TRUE(saved.DnsCacheEnabled);
    EXPECT_FALSE(saved.FakeDnsEnabled);
}
