/*
 * Packs a list of commands into the arguments of one shell call, hands it to the elevated runner
 * with a time limit, and turns the result into log lines and a yes or no. One call for the whole
 * batch means one elevation request at most. Exceptions from the runner or from the log sink end
 * here, so a caller of Run has only the return value to look at.
 */
#include "system/TunCommandRunner.h"

#include "platform/IElevatedCommandRunner.h"
#include "system/SystemLog.h"

#include <exception>

namespace {
// An empty sink is skipped, and one that throws is reported in the layer's log instead, so that
// logging can't change the result of a batch.
void WriteLog(const TunCommandRunner::LogSink& log, const QString& line)
{
    if (!log)
        return;
    try {
        log(line);
    } catch (const std::exception& e) {
        qCWarning(lcSystem) << "TUN log sink failed:" << e.what();
    } catch (...) {
        qCWarning(lcSystem) << "TUN log sink failed: unknown error";
    }
}

void LogLines(const TunCommandRunner::LogSink& log, const QString& name, const QString& text)
{
    // Each line gets its own log entry. A trailing carriage return is cut and blank lines are
    // dropped, but leading spaces stay.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        if (line.trimmed().isEmpty())
            continue;
        WriteLog(log, QStringLiteral("[TUN] ") + name + QStringLiteral(": ") + line);
    }
}
} // namespace

const QString TunCommandRunner::Shell = QStringLiteral("/bin/bash");

// Each round reads an argument count, copies that many parameters into an array and shifts them
// away. With the parameters 1 2 ip route, n is 1, c is 2 and the array holds ip and route. The
// quoted array keeps an argument with spaces in one piece. The counts must match what
// BuildShellArguments writes, or every later command is cut in the wrong place.
const QString TunCommandRunner::BatchScript = QStringLiteral("PATH=/usr/sbin:/usr/bin:/sbin:/bin:$PATH\n"
                                                             "failed=0; n=$1; shift; i=0\n"
                                                             "while [ \"$i\" -lt \"$n\" ]; do\n"
                                                             "  i=$((i+1)); c=$1; shift\n"
                                                             "  cmd=(\"${@:1:$c}\"); shift \"$c\"\n"
                                                             "  \"${cmd[@]}\" || { rc=$?; echo \"[TUN $i/$n] exit=$rc\" 1>&2; failed=1; }\n"
                                                             "done\n"
                                                             "exit $failed\n");

TunCommandRunner::TunCommandRunner(std::shared_ptr<IElevatedCommandRunner> runner) : m_runner(std::move(runner))
{
    Q_ASSERT(m_runner);
}

QStringList TunCommandRunner::BuildShellArguments(const QList<QStringList>& commands)
{
    // The item after the script becomes $0, so the command count lands in $1, where the script
    // expects it. One command of ip and route yields 1, 2, ip, route from there on.
    QStringList arguments{QStringLiteral("-c"), BatchScript, QStringLiteral("pelagon-tun-cleanup"), QString::number(commands.size())};
    for (const QStringList& command : commands) {
        arguments.append(QString::number(command.size()));
        arguments.append(command);
    }
    return arguments;
}

bool TunCommandRunner::Run(const QList<QStringList>& commands, bool elevate, const LogSink& log)
{
    // Returns before the runner is called, so an empty batch never asks for elevation.
    if (commands.isEmpty())
        return true;
    CommandRunResult result;
    try {
        result = m_runner->Run(Shell, BuildShellArguments(commands), elevate, TimeoutMs);
    } catch (const std::exception& e) {
        qCWarning(lcSystem) << "TUN clean-up batch failed:" << e.what();
        WriteLog(log, QStringLiteral("[TUN] cleanup failed: ") + QString::fromLocal8Bit(e.what()));
        return false;
    } catch (...) {
        qCWarning(lcSystem) << "TUN clean-up batch failed: unknown error";
        WriteLog(log, QStringLiteral("[TUN] cleanup failed: unknown error"));
        return false;
    }

    // Becomes true only for a shell that exited with code 0; the other outcomes leave it false.
    bool ok = false;
    switch (result.Result) {
    case CommandRunResult::Outcome::Exited:
        WriteLog(log,
                 QStringLiteral("[TUN] fallback cleanup: exit=") + QString::number(result.ExitCode) + QStringLiteral(", elevated=")
                     + (elevate ? QStringLiteral("True") : QStringLiteral("False")));
        LogLines(log, QStringLiteral("stdout"), result.StandardOutput);
        LogLines(log, QStringLiteral("stderr"), result.StandardError);
        ok = result.ExitCode == 0;
        break;
    case CommandRunResult::Outcome::ElevationCanceled:
        WriteLog(log, QStringLiteral("[TUN] cleanup elevation canceled."));
        break;
    case CommandRunResult::Outcome::TimedOut:
        // The text states the limit in words; keep it in step with TimeoutMs.
        WriteLog(log, QStringLiteral("[TUN] cleanup timed out after 5 seconds."));
        break;
    case CommandRunResult::Outcome::FailedToStart:
        WriteLog(log, QStringLiteral("[TUN] cleanup failed: ") + result.ErrorMessage);
        break;
    }
    if (!ok)
        qCWarning(lcSystem).nospace() << "TUN clean-up batch failed (outcome " << int(result.Result) << ", exit code " << result.ExitCode
                                      << "); the core log holds its output";
    // Reported whatever the outcome was. An error text takes precedence over the plain note that
    // the end was not confirmed.
    if (!result.TerminationError.isEmpty())
        WriteLog(log, QStringLiteral("[TUN] could not terminate cleanup process: ") + result.TerminationError);
    else if (!result.TerminationConfirmed)
        WriteLog(log, QStringLiteral("[TUN] cleanup process termination was not confirmed."));
    return ok;
}
