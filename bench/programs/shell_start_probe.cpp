// The program as main() builds it, reporting its main window's first frame and
// its resident memory after start for bench_shell.
#include "FirstFrameReport.h"

#include "app/ProgramMain.h"

int main(int argc, char* argv[])
{
    return ProgramMain::Run(argc, argv, [] { FirstFrameReport::Watch(QStringLiteral("mainWindow"), 300); });
}
