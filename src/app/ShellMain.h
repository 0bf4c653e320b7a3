#pragma once

#include "app/MainWindowController.h"

#include <functional>
#include <memory>

class DialogService;
class QQmlEngine;
class ShellStatus;

// The program's start from main(): hooks, language, application object, the
// exit clean-up's steps, the single instance and the main window. The
// composition root hands in what binds the main window to the view models.
class ShellMain
{
public:
    struct Context
    {
        QQmlEngine* Engine = nullptr;
        ShellStatus* Status = nullptr;
        DialogService* Dialogs = nullptr;
        LaunchMode Mode = LaunchMode::Normal;
    };
    // Called once, when the main window is made: the view models' side of it.
    using Compose = std::function<MainWindowController::ViewModelHooks(Context&)>;

    // Called once, right after the application object is made and before
    // anything is written: builds the services the static faces work through.
    // What it returns lives until the event loop has ended.
    using Prepare = std::function<std::shared_ptr<void>()>;

    // Runs the program; returns its exit code. A duplicate start ends inside.
    static int Run(int& argc, char** argv, const Compose& compose = {}, const Prepare& prepare = {});
};
