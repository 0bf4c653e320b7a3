/*
 * Checks the form behind the local port dialog: how typed text becomes a port, what the LAN row
 * shows, and what the buttons return. The form keeps a current port that each valid text replaces,
 * and the LAN texts and the result are derived from it. No window is involved; the tests call the
 * setters a view would call.
 */
#include "viewmodels/forms/LocalPortForm.h"

#include "FormTestSupport.h"

#include <gtest/gtest.h>

TEST(LocalPortForm, TypedPortsFollowTheFieldsRange)
{
    struct Case
    {
        const char16_t* typed;
        int port;
    };
    // Opened with 16890 each time.
    const QList<Case> cases{
        {u"20000", 20000}, {u"text", 16890}, {u"0", 1024},      {u"65536", 65535},
        {u"", 16890},      {u"  ", 16890},   {u"1080.7", 1080}, {u"-1", 1024},
    };
    // A new form per case keeps one text from affecting the next. Numbers are pulled into 1024 to
    // 65535, so "0" gives 1024 and "65536" gives 65535; a fraction is cut, so "1080.7" gives 1080;
    // blank or non-numeric text leaves 16890.
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        LocalPortForm form(16890, false, std::nullopt);
        form.SetPortText(c.typed);
        EXPECT_EQ(form.CurrentPortValue(), c.port);
        EXPECT_EQ(form.Result(DialogButton::Primary), (LocalPortChoice{c.port, false}));
    }
}

TEST(LocalPortForm, TextThatIsNoNumberKeepsTheLastTypedPort)
{
    LocalPortForm form(16890, true, std::nullopt);
    form.SetPortText(u"20000");
    // The second character is the letter o, so the text is no number and the port falls back to
    // 20000, not to the opening 16890.
    form.SetPortText(u"2o000");
    EXPECT_EQ(form.CurrentPortValue(), 20000);
}

TEST(LocalPortForm, LanRowShowsTheAddressWithTheCurrentPort)
{
    LocalPortForm form(16890, true, QStringLiteral("192.168.1.20"));
    EXPECT_TRUE(form.LanRowVisible());
    EXPECT_TRUE(form.CopyButtonVisible());
    EXPECT_EQ(form.CopyText(), QStringLiteral("192.168.1.20:16890"));
    EXPECT_EQ(form.LanAddressText(), (FormText{QStringLiteral("EditPort_LanAddress"), {QStringLiteral("192.168.1.20:16890")}}));

    form.SetPortText(u"20000");
    EXPECT_EQ(form.CopyText(), QStringLiteral("192.168.1.20:20000"));

    form.SetAllowLan(false);
    EXPECT_FALSE(form.LanRowVisible());
    EXPECT_FALSE(form.CopyButtonVisible());
    // Hiding the row must not lose the typed port: it is 20000 again when LAN access returns.
    form.SetAllowLan(true);
    EXPECT_EQ(form.CopyText(), QStringLiteral("192.168.1.20:20000"));
}

TEST(LocalPortForm, WithoutALanAddressTheRowSaysSoAndOffersNothingToCopy)
{
    LocalPortForm form(16890, true, std::nullopt);
    EXPECT_TRUE(form.LanRowVisible());
    EXPECT_EQ(form.LanAddressText().Key, QStringLiteral("EditPort_LanUnavailable"));
    EXPECT_FALSE(form.CopyButtonVisible());
    EXPECT_EQ(form.CopyText(), QString());
}

TEST(LocalPortForm, CancelGivesNothingAndOkGivesBothValues)
{
    LocalPortForm form(16890, false, QStringLiteral("10.0.0.2"));
    form.SetPortText(u"30000");
    form.SetAllowLan(true);
    // Both ways of leaving without the primary button give an empty result, although port and LAN
    // switch have been changed.
    EXPECT_FALSE(form.Result(DialogButton::Close).has_value());
    EXPECT_FALSE(form.Result(DialogButton::None).has_value());
    EXPECT_EQ(form.Result(DialogButton::Primary), (LocalPortChoice{30000, true}));
    EXPECT_EQ(form.RangeHint(), (FormText{QStringLiteral("EditPort_Range"), {1024, 65535}}));
}
