/*
 * Answers the state questions from public flags and writes each exit step as text into one event
 * list, so a test can compare the whole sequence at once. SetExiting is the one step that also
 * changes a flag the questions read.
 */
#pragma once

#include "viewmodels/IShell.h"

#include <QStringList>

#include <optional>

// Shell double: records the exit steps in order and never ends the process.
class FakeShell : public IShell
{
public:
    bool application = true;
    bool exiting = false;
    bool mainWindow = true;
    QStringList events;
    std::optional<int> exitCode;

    bool HasApplication() const override { return application; }
    bool IsExiting() const override { return exiting; }
    void SetExiting() override
    {
        exiting = true;
        events << QStringLiteral("exiting");
    }
    void DeleteConfigPreview() override { events << QStringLiteral("delete-preview"); }
    bool HasMainWindow() const override { return mainWindow; }
    void StopBackgroundServicesOnExit(bool currentSessionOnly) override
    {
        events << (currentSessionOnly ? QStringLiteral("stop-background true") : QStringLiteral("stop-background false"));
    }
    void AppendLifecycle(const QString& text) override { events << QStringLiteral("log ") + text; }
    void ExitProcess(int code) override
    {
        // The call returns, unlike a real exit, so the caller's code after it still runs; a second
        // call overwrites the code but adds another event.
        exitCode = code;
        events << QStringLiteral("exit ") + QString::number(code);
    }
};
