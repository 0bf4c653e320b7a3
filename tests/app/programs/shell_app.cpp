// The shell with no view models behind it, for tests that run the program as
// separate processes (single instance, session end).
#include "app/ShellMain.h"

int main(int argc, char** argv)
{
    return ShellMain::Run(argc, argv);
}
