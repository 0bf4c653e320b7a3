/*
 * Switches start at log-on by writing, removing or looking for one entry through IAutostartEntry.
 * SetStartupEnabled logs a failure and throws it, while IsStartupEnabled logs it and answers
 * false. The async forms run these same methods on a copy of the object, which shares the entry
 * through its shared_ptr.
 */
#include "system/StartupService.h"

#include "models/InvalidOperationError.h"
#include "platform/DesktopEntryText.h"
#include "platform/IAutostartEntry.h"
#include "storage/BlockingIo.h"
#include "system/SystemLog.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>

namespace {
QString CurrentExecutablePath()
{
    // Evaluated on the first call and then kept, so the application object must exist by then;
    // otherwise the path stays empty and enabling throws.
    static const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return path;
}

QString FolderOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // "/opt/app/run" gives "/opt/app". For "/run" the slash is at 0 and left(0) would be empty, so
    // the root is returned by name.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}
} // namespace

const QString StartupService::TaskName = QStringLiteral("Pelagon_Autostart");
const QString StartupService::StartupArgument = QStringLiteral("--startup-minimized");

// Only nullopt selects the default path; an empty string passed in is kept as it is.
StartupService::StartupService(std::shared_ptr<IAutostartEntry> entry, std::optional<QString> executablePath)
    : m_entry(std::move(entry))
    , m_executablePath(executablePath ? *executablePath : CurrentExecutablePath())
{
    // A precondition: the methods use m_entry without testing it.
    Q_ASSERT(m_entry);
}

bool StartupService::IsStartupEnabled() const
{
    try {
        return m_entry->Exists();
    } catch (const std::exception& e) {
        qCWarning(lcSystem) << "Cannot tell whether the autostart entry exists:" << e.what();
    } catch (...) {
        qCWarning(lcSystem) << "Cannot tell whether the autostart entry exists: unknown error";
    }
    return false;
}

QCoro::Task<bool> StartupService::IsStartupEnabledAsync() const
{
    // A copy does the work: the pool thread holds no reference to this object.
    auto work = [self = *this] { return self.IsStartupEnabled(); };
    co_return co_await BlockingIo::Run(std::move(work));
}

QCoro::Task<void> StartupService::SetStartupEnabledAsync(bool enabled)
{
    // The lambda is mutable because SetStartupEnabled is not const, and a captured copy otherwise
    // would be.
    auto work = [self = *this, enabled]() mutable { self.SetStartupEnabled(enabled); };
    co_await BlockingIo::Run(std::move(work));
}

void StartupService::SetStartupEnabled(bool enabled)
{
    QString error;
    if (enabled) {
        // Tested only when enabling, since removal needs no path, and before any write, so an
        // existing entry stays as it was.
        if (m_executablePath.isEmpty()) {
            qCWarning(lcSystem) << "Cannot enable start at log-on: the executable path is unknown";
            throw InvalidOperationError("Cannot resolve exe path.");
        }
        QByteArray entry;
        try {
            // The whole text is built before Write is called, so a path that is refused leaves the
            // old entry alone.
            entry = BuildDesktopEntry();
        } catch (const DesktopEntryError& e) {
            qCWarning(lcSystem) << "Cannot build the autostart entry:" << e.what();
            throw StartupServiceError(e.what()); // a path the entry could only get wrong
        }
        if (!m_entry->Write(entry, error)) {
            qCWarning(lcSystem) << "Cannot write the autostart entry:" << error;
            throw StartupServiceError(error.toStdString());
        }
    } else {
        if (!m_entry->Remove(error)) {
            qCWarning(lcSystem) << "Cannot remove the autostart entry:" << error;
            throw StartupServiceError(error.toStdString());
        }
    }
}

QByteArray StartupService::BuildDesktopEntry() const
{
    QString t;
    t += QStringLiteral("[Desktop Entry]\n");
    t += QStringLiteral("Type=Application\n");
    t += QStringLiteral("Version=1.0\n");
    t += QStringLiteral("Name=Pelagon\n");
    // Exec has quoting rules of its own on top of those for plain strings, hence a different
    // helper from the one for Path.
    t += QStringLiteral("Exec=") + DesktopEntryText::ExecValue(m_executablePath, {StartupArgument}) + QLatin1Char('\n');
    t += QStringLiteral("Path=") + DesktopEntryText::EscapeValue(FolderOf(m_executablePath)) + QLatin1Char('\n');
    t += QStringLiteral("Terminal=false\n");
    t += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    t += QStringLiteral("X-GNOME-Autostart-Delay=") + QString::number(DelaySeconds) + QLatin1Char('\n');
    return t.toUtf8();
}
