/*
 * Runs the GUI tests in one QGuiApplication, isolated first because Qt reads QT_QPA_PLATFORM while
 * constructing it.
 */
#include "support/TestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestEnvironment::Isolate();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
