#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IElevatedCommandRunner;

// The fallback of the TUN clean-up: runs a batch of commands (each an argument
// vector) in one shell, elevated through the desktop's authentication prompt
// when asked. Every command runs even after one failed; a failed command
// reports its number and exit code on standard error, and the batch exits 1.
//
// The shell script is fixed text; the commands reach it only as positional
// parameters, so no text of a command is ever parsed by the shell.
class TunCommandRunner
{
public:
    using LogSink = std::function<void(const QString&)>;

    static constexpr int TimeoutMs = 5000;
    static const QString Shell;
    static const QString BatchScript;

    explicit TunCommandRunner(std::shared_ptr<IElevatedCommandRunner> runner);

    // True when the batch ran to its end with exit code 0, or when there was
    // nothing to run. Blocks for at most the time-out plus one second.
    bool Run(const QList<QStringList>& commands, bool elevate, const LogSink& log);

    // The shell's arguments for a batch: "-c", the script, $0, the command
    // count, then per command its argument count and its arguments.
    static QStringList BuildShellArguments(const QList<QStringList>& commands);

private:
    std::shared_ptr<IElevatedCommandRunner> m_runner;
};
