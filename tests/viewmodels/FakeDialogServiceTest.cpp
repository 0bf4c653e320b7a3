/*
 * Checks the scripted dialog service that other view model tests rely on. Answers are queued
 * beforehand, each dialog call that gives a result takes the next one, and every call is recorded
 * with its arguments for later checks. The order of queued answers therefore has to match the
 * order in which the code under test opens its dialogs.
 */
#include "fakes/FakeDialogService.h"
#include "models/ServerEntry.h"

#include "ViewModelTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(FakeDialogService, RecordsCallsAndAnswersFromItsQueueInOrder)
{
    FakeDialogService dialogs;
    IDialogService& service = dialogs; // the defaults of the arguments live on the interface
    auto server = std::make_shared<ServerEntry>();
    dialogs.answer(true);
    dialogs.answer(std::optional<QString>(QStringLiteral("vless://x")));
    // This answer is worked out when the dialog is shown and can inspect the recorded call. It
    // returns the same pointer type that the edit dialog yields, wrapped in std::any.
    dialogs.answerWith([server](FakeDialogService::Call& call) -> QCoro::Task<std::any> {
        EXPECT_EQ(call.server, nullptr);
        co_return std::any(server);
    });

    EXPECT_TRUE(TestAwait::run(
        service.ShowConfirmationAsync(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Delete"), std::nullopt, true)));
    EXPECT_EQ(TestAwait::run(service.ShowImportLinkDialogAsync()), QStringLiteral("vless://x"));
    EXPECT_EQ(TestAwait::run(service.ShowEditServerDialogAsync(nullptr)), server);
    // An empty queue answers as a cancelled dialog.
    EXPECT_FALSE(TestAwait::run(service.ShowConfirmationAsync(QStringLiteral("T2"), QStringLiteral("M2"))));
    TestAwait::run(service.ShowErrorAsync(QStringLiteral("E"), QStringLiteral("why")));

    ASSERT_EQ(dialogs.calls().size(), 5);
    EXPECT_EQ(dialogs.operations(),
              (QStringList{"ShowConfirmationAsync", "ShowImportLinkDialogAsync", "ShowEditServerDialogAsync", "ShowConfirmationAsync",
                           "ShowErrorAsync"}));
    const FakeDialogService::Call& first = dialogs.calls().first();
    EXPECT_EQ(first.title, QStringLiteral("T"));
    EXPECT_EQ(first.message, QStringLiteral("M"));
    EXPECT_EQ(first.primaryText, QStringLiteral("Delete"));
    EXPECT_TRUE(first.danger);
    EXPECT_EQ(dialogs.calls().last().message, QStringLiteral("why"));

    // An answer of the wrong type throws instead of passing as a cancelled dialog, so a badly
    // scripted test fails loudly.
    dialogs.answer(QStringLiteral("not a bool"));
    EXPECT_THROW(TestAwait::run(service.ShowConfirmationAsync(QString(), QString())), std::logic_error);
}
