#include "app/AppServices.h"
#include "app/ShellMain.h"

#include <QGuiApplication>

int main(int argc, char* argv[])
{
    return ShellMain::Run(argc, argv, {}, [] {
        // Desktops tie the window to the entry that carries the launcher actions.
        QGuiApplication::setDesktopFileName(AppServices::desktopFileName());
        return std::static_pointer_cast<void>(std::make_shared<AppServices>());
    });
}
