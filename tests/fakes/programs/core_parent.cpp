// Starts a child through the platform's process launcher, prints the child's process
// id on a line of its own and then just runs, so a test can kill this parent and watch
// what happens to the child.
//   core_parent PROGRAM [ARG...]
#include "platform/linux/LinuxProcessLauncher.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    ProcessStartInfo info;
    info.FileName = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i)
        info.Arguments.append(QString::fromLocal8Bit(argv[i]));
    LinuxProcessLauncher launcher;
    ChildProcessPtr child = launcher.Create(info);
    QCoro::Task<bool> start = child->StartAsync();
    if (!QCoro::waitFor(start))
        return 3;
    std::printf("%lld\n", static_cast<long long>(child->ProcessId()));
    std::fflush(stdout);
    return app.exec();
}
