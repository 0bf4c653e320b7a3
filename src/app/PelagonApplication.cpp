#include "app/PelagonApplication.h"

#include "app/CrashHooks.h"

#include <unistd.h>

PelagonApplication::PelagonApplication(int& argc, char** argv) : QApplication(argc, argv)
{}

bool PelagonApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        CrashHooks::OnUiUnhandledException(std::current_exception());
        // Like an unhandled error in a UI framework: the process ends, not gracefully.
        ::_exit(EXIT_FAILURE);
    }
}
