// The text walk itself, over small windows that each hold one way a text can
// be cut (or seem cut without being so).
#include "support/TextFit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace {

// One row of the table below. The expected fault is given as a fragment only, so the wording
// around it can change without touching the cases.
struct WalkCase
{
    const char* name;
    const char* items;  // QML inside a 300x200 window
    const char* reason; // a part of the one fault expected; null: none
    int texts;          // texts the walk measures
};

// Rows come in pairs that differ in one property, so a failure points at the rule that broke. With
// x 280 in a window 300 wide, only 20 units are left for the text, which is a fault. With contentY
// 5 in a view 50 high, the top 5 units of the text are hidden, yet scrolling back brings them into
// view, so the text is measured and no fault is expected. At contentY 300 the text lies wholly
// above the view and is not counted.
const WalkCase WalkCases[] = {
    {"a text wider than its box", "Text { width: 30; text: 'Shadowsocks' }", "wider than its box", 1},
    {"a text that fits", "Text { text: 'Shadowsocks' }", nullptr, 1},
    {"an eliding text elided", "Text { width: 30; elide: Text.ElideRight; text: 'Shadowsocks' }", "shortened to fit", 1},
    {"an eliding text meant to elide", "Text { objectName: 'mayElide'; width: 30; elide: Text.ElideRight; text: 'Shadowsocks' }", nullptr,
     1},
    {"a word wider than a wrapping box", "Text { width: 30; wrapMode: Text.WordWrap; text: 'Shadowsocks' }", "a word is wider", 1},
    {"a text past the window's edge", "Text { x: 280; text: 'Shadowsocks' }", "window edge", 1},
    {"a text cut by a clipping item", "Item { width: 40; height: 40; clip: true; Text { text: 'Shadowsocks' } }", "clipping item", 1},
    {"a text in a folded section", "Item { width: 300; height: 0; clip: true; Text { text: 'Shadowsocks' } }", nullptr, 0},
    {"a text scrolled out of a view",
     "Flickable { width: 300; height: 50; clip: true; contentHeight: 400; contentY: 300; Text { text: 'Shadowsocks' } }", nullptr, 0},
    {"a text half scrolled out of a view",
     "Flickable { width: 300; height: 50; clip: true; contentHeight: 400; contentY: 5; Text { font.pixelSize: 20; text: 'Shadowsocks' } }",
     nullptr, 1},
    {"a text cut by a view that scrolls only up and down",
     "Flickable { width: 40; height: 50; clip: true; contentHeight: 400; Text { text: 'Shadowsocks' } }", "clipping item", 1},
    {"a text in a view that scrolls sideways",
     "Flickable { width: 40; height: 50; clip: true; contentWidth: 400; Text { text: 'Shadowsocks' } }", nullptr, 1},
    {"a hidden text", "Text { visible: false; width: 30; text: 'Shadowsocks' }", nullptr, 0},
    {"a combo box narrower than its text", "ComboBox { width: 60; model: ['Shadowsocks'] }", "the box shows", 0},
    {"a combo box that fits", "ComboBox { width: 200; model: ['Shadowsocks'] }", nullptr, 0},
};

class TextFitWalkTest : public ::testing::TestWithParam<WalkCase>
{};

TEST_P(TextFitWalkTest, NamesTheCutTextsAndOnlyThose)
{
    const WalkCase& c = GetParam();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The row's QML is pasted into the body of the window, so it has to be complete items. The URL
    // only gives the component a base address and a name for error messages; the source comes from
    // the bytes passed here.
    component.setData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                        "Window { width: 300; height: 200; visible: true\n")
                          + c.items + QByteArrayLiteral("\n}\n"),
                      QUrl(QStringLiteral("file:///text-fit/Case.qml")));
    // Declared after the engine, so the window is destroyed before the engine it was created in.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);
    // Exposure and polish come before the walk, because sizes and positions set during polish
    // would otherwise be measured too early.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window));

    TestSupport::TextFitResult result;
    // The list names the objects that are allowed to elide; one row carries this objectName and so
    // expects no fault.
    TestSupport::CheckTextsFit(window, result, {QStringLiteral("mayElide")});
    if (c.reason) {
        // This has to be fatal: first() below needs a list that is not empty.
        ASSERT_EQ(result.faults.size(), 1) << result.faults.join(u'\n').toStdString();
        EXPECT_TRUE(result.faults.first().contains(QString::fromLatin1(c.reason))) << result.faults.first().toStdString();
        EXPECT_TRUE(result.faults.first().contains(QStringLiteral("\"Shadowsocks\""))) << result.faults.first().toStdString();
    } else {
        EXPECT_TRUE(result.faults.isEmpty()) << result.faults.join(u'\n').toStdString();
    }
    // The combo box's own text field is no text the walk measures, so that
    // each box counts once.
    EXPECT_EQ(result.texts.size(), c.texts);
}

// Test names may hold only letters, digits and underscores, so other characters become
// underscores: "window's edge" turns into "window_s_edge". Two rows must not end up with the same
// name. The cast is there because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Cases, TextFitWalkTest, ::testing::ValuesIn(WalkCases), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

} // namespace
