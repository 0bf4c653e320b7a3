#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class IAutostartEntry;

// A failure of the autostart entry, with the system's reason.
class StartupServiceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Starts the program when the user logs on: an XDG autostart entry
// "Pelagon_Autostart" that runs this executable with "--startup-minimized"
// five seconds after log-on. Without state of its own; the awaitable forms run
// the blocking calls on the thread pool.
class StartupService
{
public:
    static const QString TaskName;
    static const QString StartupArgument;
    static constexpr int DelaySeconds = 5;

    // executablePath: the program the entry starts (default: this process's,
    // read once).
    explicit StartupService(std::shared_ptr<IAutostartEntry> entry, std::optional<QString> executablePath = std::nullopt);

    // True when the entry exists; false when it does not or anything fails.
    bool IsStartupEnabled() const;
    // Creates or replaces the entry, or deletes it when present. Throws
    // InvalidOperationError ("Cannot resolve exe path.") or StartupServiceError.
    void SetStartupEnabled(bool enabled);
    // The same two off the calling thread, for the UI thread; the task carries
    // SetStartupEnabled's errors.
    QCoro::Task<bool> IsStartupEnabledAsync() const;
    QCoro::Task<void> SetStartupEnabledAsync(bool enabled);

    // The autostart desktop entry written by SetStartupEnabled(true).
    QByteArray BuildDesktopEntry() const;

private:
    std::shared_ptr<IAutostartEntry> m_entry;
    QString m_executablePath;
};
