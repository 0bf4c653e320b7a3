#pragma once

#include "storage/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A temporary install and data folder with the tests' core wrapper in place,
// made once per benchmark program.
struct BenchCoreFolders
{
    BenchCoreFolders()
    {
        AppPaths::SetInstallDirectoryForTesting(root.filePath(QStringLiteral("install")));
        AppPaths::SetDataDirectoryForTesting(root.filePath(QStringLiteral("data/Pelagon")));
        QDir().mkpath(AppPaths::EngineDirectory());
        QDir().mkpath(AppPaths::RulesDirectory());
        QDir().mkpath(AppPaths::DataDirectory());
        QFile::remove(AppPaths::XrayExecutable());
        QFile::copy(QStringLiteral(PELAGON_BUILD_DIR "/test-programs/xray"), AppPaths::XrayExecutable());
    }
    QTemporaryDir root;

    static BenchCoreFolders& instance()
    {
        static BenchCoreFolders folders;
        return folders;
    }
};
