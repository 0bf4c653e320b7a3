/*
 * Takes the install folder's lock, lets the journal repair what an update left behind, and reports
 * the outcome only in the log, since the caller gets no result.
 */
#include "app/InterruptedUpdate.h"

#include "app/AppLog.h"
#include "storage/AppPaths.h"
#include "util/posix/InstallJournal.h"
#include "util/posix/InstallLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

void InterruptedUpdate::MendAtStart()
{
    const QString installDir = AppPaths::InstallDirectory();
    const std::string folder = QFile::encodeName(installDir).toStdString();
    InstallLock lock;
    // The lock object lives to the end of the function, so the recovery below runs while it is
    // held.
    if (!lock.TryTake(folder)) {
        // EWOULDBLOCK tells a lock held elsewhere from a real failure; both end without touching
        // the journal.
        if (errno == EWOULDBLOCK)
            qCInfo(lcApp()) << "An update is writing the install folder; it is left to finish.";
        else
            qCWarning(lcApp()) << "The install folder" << installDir << "cannot be locked:" << std::strerror(errno);
        return;
    }
    const InstallJournal::Outcome r = InstallJournal::Recover(folder);
    for (const std::string& note : r.Notes)
        qCWarning(lcApp()).noquote() << QString::fromStdString(note);
    if (r.Renamed > 0)
        qCInfo(lcApp()) << "Finished an interrupted update:" << r.Renamed << "files put in place.";
    if (r.Removed > 0)
        qCInfo(lcApp()) << "Removed" << r.Removed << "temporary files of an interrupted update.";
    if (r.Error != 0)
        qCWarning(lcApp()) << "Could not finish an interrupted update at" << QFile::decodeName(r.FailedTarget.c_str()) << ":"
                           << std::strerror(r.Error);
}
