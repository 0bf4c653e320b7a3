// The program as main() builds it, reporting its main window's first frame and
// its resident memory after start for bench_shell.
#include "FirstFrameReport.h"

#include "app/AppServices.h"
#include "app/ShellMain.h"

int main(int argc, char* argv[])
{
    return ShellMain::Run(argc, argv, {}, [] {
        QGuiApplication::setDesktopFileName(AppServices::desktopFileName());
        FirstFrameReport::Watch(QStringLiteral("mainWindow"), 300);
        return std::static_pointer_cast<void>(std::make_shared<AppServices>());
    });
}
