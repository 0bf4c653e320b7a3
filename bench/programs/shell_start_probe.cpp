// The program as main() builds it, reporting for bench_shell its main window's
// first frame, the end of its start-up work (the stored servers loaded and
// shown), its resident memory then, and again after its own memory trim.
#include "FirstFrameReport.h"

#include "app/App.h"
#include "app/MainWindowController.h"
#include "app/MemoryTrimScheduler.h"
#include "app/ProgramMain.h"

int main(int argc, char* argv[])
{
    return ProgramMain::Run(argc, argv, [] {
        FirstFrameReport::Options options;
        options.WindowName = QStringLiteral("mainWindow");
        options.Ready = [] {
            App* app = App::Current();
            auto* window = app ? dynamic_cast<MainWindowController*>(app->MainWindow()) : nullptr;
            return window && window->IsReady();
        };
        // What the program runs once its window is hidden to the tray (there is
        // no tray host offscreen, so the probe hides the window itself).
        options.Trim = &MemoryTrimScheduler::ReleaseUiResources;
        FirstFrameReport::Watch(options);
    });
}
