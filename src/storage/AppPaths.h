#pragma once

#include <QString>

// Where the program keeps its per-user files and where its own installation
// lies. Every value is computed on first use and fixed for the process (tests
// may replace the two roots before they use a store).
//
// The data folder is $XDG_DATA_HOME/Pelagon (default ~/.local/share/Pelagon);
// it holds credentials, so it and the folders below it are created owner-only.
class AppPaths
{
public:
    static QString DataDirectory();
    static QString UpdatesDirectory();
    static QString SettingsFile();
    static QString RecentConnectionsFile();
    static QString ProfilesDirectory();
    static QString TunProfileFile();
    static QString ProxyProfileFile();
    static QString XrayConfigFile();
    static QString XrayConfigPreviewFile();
    static QString SpeedtestConfigFile();
    static QString LifecycleLogFile();
    static QString LifecycleOldLogFile();

    // The folder of the executable, and what ships beside it.
    static QString InstallDirectory();
    static QString EngineDirectory(); // Assets/engine
    static QString XrayExecutable();  // Assets/engine/xray
    static QString RulesDirectory();  // Assets/rules

    // Joins with a single "/" unless the left part already ends in a separator.
    static QString Combine(const QString& left, const QString& right);

    // Creates the folder with any missing parents; the folders this call
    // creates are owner-only (0700) and, in a process running as root, get the
    // owner of the folder above them. Throws IoError on failure.
    static void CreatePrivateDirectory(const QString& path);

    // Test hooks: replace the roots (an empty text restores the default).
    static void SetInstallDirectoryForTesting(const QString& path);
    static void SetDataDirectoryForTesting(const QString& path);
};
