/*
 * Turns a list of links into one desktop entry file in the user's applications folder. CommitList
 * does the work: it asks FilePath for the target, has BuildEntry render the whole text, then
 * replaces the file in one step. BeginList and AbortList touch nothing on disk, so a list that is
 * begun but not committed leaves the earlier entry as it was. A commit that fails reaches the
 * caller as JumpListShellError.
 */
#include "platform/linux/LinuxJumpListShell.h"

#include "platform/DesktopEntryText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

// The installed entry carries the same name (see data/CMakeLists.txt), so this
// one, in the user's folder, takes its place with the actions added.
const QString LinuxJumpListShell::DesktopFileName = QStringLiteral(PELAGON_DESKTOP_ID);

// An empty path is resolved here, once, so the application object must already exist in that case.
LinuxJumpListShell::LinuxJumpListShell(QString executablePath)
    : m_executablePath(executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executablePath))
{}

QString LinuxJumpListShell::FilePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/") + DesktopFileName
        + QStringLiteral(".desktop");
}

IJumpListShell::ListSession LinuxJumpListShell::BeginList()
{
    return ListSession{kMaxSlots, {}};
}

// Each link becomes a numbered action, named in the main group and described in a group of its
// own: two links give "Actions=connect-1;connect-2;" and two matching groups. Without links the
// Actions line is left out and a plain launcher remains. A DesktopEntryError raised while a value
// is encoded passes through to CommitList, which translates it.
QByteArray LinuxJumpListShell::BuildEntry(const QList<JumpListLink>& links) const
{
    const QString folder = QFileInfo(m_executablePath).absolutePath();
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Name=Pelagon\n");
    text += QStringLiteral("Exec=") + DesktopEntryText::ExecValue(m_executablePath, {}) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + DesktopEntryText::EscapeValue(folder) + QLatin1Char('\n');
    // The main entry has no icon setting of its own, so it borrows the first link's.
    if (!links.isEmpty() && !links.front().IconPath.isEmpty())
        text += QStringLiteral("Icon=") + DesktopEntryText::EscapeValue(links.front().IconPath) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=Network;\n");
    // Action ids are ours (numbered), never taken from the links' texts.
    QStringList ids;
    for (qsizetype i = 0; i < links.size(); ++i)
        ids.append(QStringLiteral("connect-") + QString::number(i + 1));
    if (!ids.isEmpty())
        text += QStringLiteral("Actions=") + ids.join(QLatin1Char(';')) + QStringLiteral(";\n");
    for (qsizetype i = 0; i < links.size(); ++i) {
        const JumpListLink& link = links[i];
        text += QStringLiteral("\n[Desktop Action ") + ids[i] + QStringLiteral("]\n");
        text += QStringLiteral("Name=") + DesktopEntryText::EscapeValue(link.Title) + QLatin1Char('\n');
        text += QStringLiteral("Exec=") + DesktopEntryText::ExecValue(link.Path.isEmpty() ? m_executablePath : link.Path, {link.Arguments})
            + QLatin1Char('\n');
        if (!link.IconPath.isEmpty())
            text += QStringLiteral("Icon=") + DesktopEntryText::EscapeValue(link.IconPath) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

void LinuxJumpListShell::CommitList(const QString& /*categoryTitle*/, const QList<JumpListLink>& links)
{
    // Desktop actions have no category heading; the title has no place here.
    const QString path = FilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw JumpListShellError("cannot create the applications folder");
    QByteArray content;
    try {
        content = BuildEntry(links);
    } catch (const DesktopEntryError& e) {
        throw JumpListShellError(e.what()); // a path the entry could only get wrong
    }
    // QSaveFile writes to a temporary file and puts it in place of the target only in commit(), so
    // a failure at any of these three steps leaves the previous entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw JumpListShellError(file.errorString().toStdString());
}

void LinuxJumpListShell::AbortList()
{}
