/*
 * Loads the main QML file from disk into a fresh engine and expects exactly one root object, a
 * window titled Pelagon.
 */
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <gtest/gtest.h>

TEST(MainWindowSmokeTest, MainViewLoadsWithItsTitle)
{
    QQmlApplicationEngine engine;
    engine.load(QUrl::fromLocalFile(QStringLiteral(PELAGON_QML_DIR "/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Pelagon"));
}
