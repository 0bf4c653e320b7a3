#pragma once

#include <QString>

// The preset folder "Import" beside the executable and the files in it.
class PresetPaths
{
public:
    static QString ImportDirectory();
    static QString ImportSettingsFile();      // one PresetSettings object
    static QString ImportServersFile();       // the format of the data folder's servers.json
    static QString ImportProfilesDirectory(); // proxy.json and tun.json
};
