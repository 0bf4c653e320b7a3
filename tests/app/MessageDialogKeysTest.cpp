/*
 * Opens real dialogs through DialogService in a window drawn by the software renderer, clicks one
 * key and checks how the awaited call ends. Each KeyCase names the dialog, the button focused
 * beforehand, the key and the expected result. The coroutine wrappers store that result and raise
 * a flag, which the test polls while Qt's event loop runs.
 */
#include "app/DialogService.h"
#include "app/QmlModule.h"
#include "app/ThemeHelper.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

// Return and Enter on the confirmation and error dialogs: they press the
// focused button, else the default one; without a default nothing happens.
namespace {

enum class Kind
{
    Confirmation,
    DangerConfirmation,
    Error,
};

struct KeyCase
{
    const char* name;
    Kind kind;
    // The button that holds the focus first, if any.
    const char* focused;
    Qt::Key key;
    // Null: the key leaves the dialog open (Escape then closes it, false).
    std::optional<bool> result;
};

class MessageDialogKeysTest : public ::testing::TestWithParam<KeyCase>
{
protected:
    // The graphics API has to be set before the first QQuickWindow exists; the fixture holds one
    // as a member, so SetUp would be too late.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void SetUp() override
    {
        QmlModule::Prepare(m_engine);
        m_window.resize(700, 500);
        m_window.setColor(ThemeHelper::Instance()->window());
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    QQmlEngine m_engine;
    QQuickWindow m_window;
    // Declared last, so it is built after the engine and window it points to and destroyed before
    // them.
    DialogService m_dialogs{&m_engine, [this] { return &m_window; }};
};

// QCoro tasks start at once, so this runs to its first suspension and returns to the test; the
// result arrives later through the references, while the test spins the event loop.
QCoro::Task<void> run(QCoro::Task<bool> task, std::optional<bool>& out, bool& done)
{
    out = co_await std::move(task);
    done = true;
}

QCoro::Task<void> runVoid(QCoro::Task<void> task, std::optional<bool>& out, bool& done)
{
    co_await std::move(task);
    out = false; // an error dialog has no result of its own
    done = true;
}
} // namespace

TEST_P(MessageDialogKeysTest, ReturnPressesTheFocusedOrTheDefaultButton)
{
    const KeyCase& c = GetParam();
    std::optional<bool> out;
    bool done = false;
    if (c.kind == Kind::Error)
        runVoid(m_dialogs.ShowErrorAsync(QStringLiteral("Could not start"), QStringLiteral("The core exited."), nullptr), out, done);
    else
        run(m_dialogs.ShowConfirmationAsync(QStringLiteral("Remove server"), QStringLiteral("Remove it?"), std::nullopt, std::nullopt,
                                            c.kind == Kind::DangerConfirmation, nullptr),
            out, done);
    // Read without running the event loop first: the call above must have created the dialog
    // before it first suspended.
    QObject* dialog = m_dialogs.CurrentDialog();
    ASSERT_NE(dialog, nullptr);
    // A Qt Quick popup reports opened only after its enter transition, so the key does not arrive
    // halfway through it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 2000));
    if (c.focused) {
        auto* button = dialog->findChild<QQuickItem*>(QString::fromLatin1(c.focused));
        ASSERT_NE(button, nullptr);
        button->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasActiveFocus());
    }

    QTest::keyClick(&m_window, c.key);
    // Asks whether a result is expected, not what it is: ConfirmationCloseFocused holds false and
    // still goes in here, while DangerReturn holds nothing and takes the negative check below.
    if (c.result) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000)) << "the key closed the dialog";
        EXPECT_EQ(out, c.result);
        return;
    }
    QTest::qWait(300); // a negative check: a close would have come by now
    EXPECT_FALSE(done) << "the key left the dialog open";
    // Escape also shows that the dialog was still open and able to finish its task.
    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_EQ(out, std::optional<bool>(false));
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageDialogKeysTest,
                         ::testing::Values(KeyCase{"ConfirmationReturn", Kind::Confirmation, nullptr, Qt::Key_Return, true},
                                           KeyCase{"ConfirmationEnter", Kind::Confirmation, nullptr, Qt::Key_Enter, true},
                                           KeyCase{"ConfirmationCloseFocused", Kind::Confirmation, "closeButton", Qt::Key_Return, false},
                                           // A danger confirmation has no default button: Return does not confirm.
                                           KeyCase{"DangerReturn", Kind::DangerConfirmation, nullptr, Qt::Key_Return, std::nullopt},
                                           KeyCase{"DangerPrimaryFocused", Kind::DangerConfirmation, "primaryButton", Qt::Key_Return, true},
                                           KeyCase{"ErrorReturn", Kind::Error, nullptr, Qt::Key_Return, std::nullopt},
                                           KeyCase{"ErrorCloseFocused", Kind::Error, "closeButton", Qt::Key_Return, false}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });
