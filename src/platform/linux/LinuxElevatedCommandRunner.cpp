/*
 * Runs one command and blocks the caller until it exits or the time-out passes. The same deadline
 * covers starting and finishing, and the outcome, exit code and any captured output come back in
 * one CommandRunResult. On a time-out the child's whole process group is killed through
 * LinuxChildProcess::KillGroup.
 */
#include "platform/linux/LinuxElevatedCommandRunner.h"

#include "platform/linux/LinuxChildProcess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

#include <unistd.h>

namespace {
// pkexec's exit codes when the user dismissed or failed the prompt.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;
} // namespace

CommandRunResult LinuxElevatedCommandRunner::Run(const QString& program, const QStringList& arguments, bool elevate, int timeoutMs)
{
    CommandRunResult result;
    QProcess process;
    if (elevate) {
        const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        if (pkexec.isEmpty()) {
            result.ErrorMessage = QStringLiteral("pkexec was not found");
            return result;
        }
        process.setProgram(pkexec);
        process.setArguments(QStringList{program} + arguments);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        process.setProgram(program);
        process.setArguments(arguments);
    }
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, so it may only make async-signal-safe calls. It
    // makes the group id equal the pid, which KillGroup(pid) relies on.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    const QDeadlineTimer deadline(timeoutMs);
    process.start();
    // With 5000 ms and a start that took 200, the wait below gets 4800. The clamp to 0 matters
    // because QProcess takes a negative value as "wait forever".
    if (!process.waitForStarted(int(qMax<qint64>(deadline.remainingTime(), 0)))) {
        result.ErrorMessage = process.errorString();
        return result;
    }
    const qint64 pid = process.processId();

    if (process.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 0)))) {
        if (!elevate) {
            result.StandardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
            result.StandardError = QString::fromLocal8Bit(process.readAllStandardError());
        }
        if (process.exitStatus() != QProcess::NormalExit) {
            result.Result = CommandRunResult::Outcome::FailedToStart;
            result.ErrorMessage = QStringLiteral("the process ended by a signal");
            return result;
        }
        result.ExitCode = process.exitCode();
        // Only an elevated run is read this way; a direct program that exits with 127 is reported
        // as Exited with code 127.
        if (elevate && (result.ExitCode == kPkexecDismissed || result.ExitCode == kPkexecNotAuthorized))
            result.Result = CommandRunResult::Outcome::ElevationCanceled;
        else
            result.Result = CommandRunResult::Outcome::Exited;
        return result;
    }

    result.Result = CommandRunResult::Outcome::TimedOut;
    // The child leads its own group.
    if (const int error = LinuxChildProcess::KillGroup(pid))
        result.TerminationError = QString::fromLocal8Bit(std::strerror(error));
    process.kill();
    // Reaps the child; false means it was still running a second after the kill.
    result.TerminationConfirmed = process.waitForFinished(1000);
    return result;
}
