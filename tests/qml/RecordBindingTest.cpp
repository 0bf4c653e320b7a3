/*
 * Shows a real QML window with two list views over ObservableListModel and checks that the
 * delegates' text follows the records behind them. One view binds the model's roles, the other
 * goes through the "item" role to the record's own properties, so both ways for a change to reach
 * the screen are covered. New rows need the event loop before their delegate exists, so their
 * first read waits; later changes to a record are read back at once.
 */
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "viewmodels/ObservableList.h"
#include "viewmodels/ObservableListModel.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "support/FindItem.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Two list views: the servers' delegate binds the row's roles, the
// subscriptions' delegate binds the record itself through the "item" role.
const char* const kView = R"(
import QtQuick
import QtQuick.Window
Window {
    width: 400; height: 400
    visible: true
    Column {
        anchors.fill: parent
        ListView {
            objectName: "servers"
            width: 400; height: 200
            model: serverModel
            delegate: Text { objectName: "server" + index; text: model.Name + "|" + model.Host }
        }
        ListView {
            objectName: "subscriptions"
            width: 400; height: 200
            model: subscriptionModel
            delegate: Text {
                objectName: "subscription" + index
                text: model.item.Name + (model.item.IsBusy ? " busy" : " idle") + "|" + model.IsNotBusy
            }
        }
    }
}
)";

// A missing delegate gives a marker text with its name, so a polling caller can simply try again
// and a failed comparison says which item was not found.
QString delegateText(QQuickItem* root, const QString& name)
{
    QQuickItem* item = TestSupport::FindItem(root, name);
    return item ? item->property("text").toString() : QStringLiteral("<no delegate %1>").arg(name);
}

// Lets the scene catch up (delegates are made and bound through the event loop).
QString settledText(QQuickItem* root, const QString& name, const QString& expected)
{
    // Polls every 10 ms for up to two seconds and then returns whatever is there, so the assertion
    // prints the real text. qWait keeps the event loop running; a plain sleep would stop the very
    // work being waited for.
    QElapsedTimer clock;
    clock.start();
    while (delegateText(root, name) != expected && clock.elapsed() < 2000)
        QTest::qWait(10);
    return delegateText(root, name);
}

} // namespace

TEST(RecordBinding, ListDelegatesFollowANameChangeAndABusyFlag)
{
    ObservableList<std::shared_ptr<ServerEntry>> servers;
    auto server = std::make_shared<ServerEntry>();
    server->SetName(QStringLiteral("Tokyo"));
    server->SetHost(QStringLiteral("a.example"));
    servers.append(server);
    ObservableList<std::shared_ptr<SubscriptionEntry>> subscriptions;
    auto subscription = std::make_shared<SubscriptionEntry>();
    subscription->SetName(QStringLiteral("Work"));
    subscriptions.append(subscription);
    ObservableListModel serverModel(&servers);
    ObservableListModel subscriptionModel(&subscriptions);

    // Declared after the models and lists, so it is destroyed first. The engine and the models
    // hold plain pointers to them and must not outlive them.
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("serverModel"), &serverModel);
    engine.rootContext()->setContextProperty(QStringLiteral("subscriptionModel"), &subscriptionModel);
    engine.loadData(kView);
    // QML that fails to load leaves no root object, and first() below needs one.
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QQuickItem* view = window->contentItem();

    EXPECT_EQ(settledText(view, QStringLiteral("server0"), QStringLiteral("Tokyo|a.example")), QStringLiteral("Tokyo|a.example"));
    EXPECT_EQ(delegateText(view, QStringLiteral("subscription0")), QStringLiteral("Work idle|true"));

    // From here the text is read without waiting: the change has to arrive within the setter call
    // itself.
    server->SetName(QStringLiteral("Osaka"));
    // One flag drives two parts of the text, the record's IsBusy and the model's IsNotBusy role,
    // turning "Work idle|true" into "Work busy|false".
    subscription->SetIsBusy(true);
    EXPECT_EQ(delegateText(view, QStringLiteral("server0")), QStringLiteral("Osaka|a.example"));
    EXPECT_EQ(delegateText(view, QStringLiteral("subscription0")), QStringLiteral("Work busy|false"));

    subscription->SetName(QStringLiteral("Home"));
    EXPECT_EQ(delegateText(view, QStringLiteral("subscription0")), QStringLiteral("Home busy|false"));

    // A row added later binds the same way.
    auto second = std::make_shared<ServerEntry>();
    second->SetName(QStringLiteral("Seoul"));
    // The host is not set yet, so the text ends at the separator, "Seoul|". The delegate is new,
    // hence the waiting read.
    servers.append(second);
    EXPECT_EQ(settledText(view, QStringLiteral("server1"), QStringLiteral("Seoul|")), QStringLiteral("Seoul|"));
    second->SetHost(QStringLiteral("b.example"));
    EXPECT_EQ(delegateText(view, QStringLiteral("server1")), QStringLiteral("Seoul|b.example"));
}
