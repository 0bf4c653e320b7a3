#pragma once

#include "util/NullableString.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

class AppSettings;

// The two hand-written core configurations: profiles/proxy.json (slot false) and
// profiles/tun.json (slot true) in the data folder. The files hold the user's
// text unchanged; they are only parsed when validated (ConfigProfileJson).
// Read and write errors reach the caller as IoError.
class ConfigProfileStore
{
public:
    // Opens a folder in the desktop's file manager; true when that worked. This
    // layer has no GUI module, so the app layer installs the real opener; until
    // then opening does nothing and reports failure.
    using FolderOpener = std::function<bool(const QString& folder)>;
    static void SetFolderOpener(FolderOpener opener);

    // [proxy.json path, tun.json path], in this order.
    static QStringList AllProfileFiles();

    // The slot file's text, null when it does not exist.
    QCoro::Task<NullableString> ReadAsync(bool tunSlot) const;
    // Creates the profiles folder when needed and writes through the atomic write.
    QCoro::Task<void> WriteAsync(bool tunSlot, QString text) const;
    // The text for the next core start: null when the mode's profile switch is off;
    // an IoError (FileNotFound, resource key "Error_ConfigProfileMissingMsg" with
    // the path) when it is on and the file is missing.
    QCoro::Task<NullableString> LoadActiveAsync(const AppSettings& settings, bool tunMode) const;

    static QString PathFor(bool tunSlot);
    // Creates the profiles folder and opens it; every error is ignored.
    static void OpenFolder();
    static bool HasProfilesIn(const QString& folder);

    // Mirrors the data folder's profiles into the folder (a profile missing in the
    // data folder is deleted there); returns the number copied.
    static QCoro::Task<int> CopyToAsync(QString folder);
    // Copies the folder's profiles into the data folder, without overwrite only
    // those that are missing; returns the number copied.
    static QCoro::Task<int> CopyFromAsync(QString folder, bool overwrite);

    // The blocking forms of the copies (used on the thread pool).
    static int CopyTo(const QString& folder);
    static int CopyFrom(const QString& folder, bool overwrite);
};
