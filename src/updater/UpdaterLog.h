#pragma once

#include <string>

// The updater's log: updater.log in the Updates folder of the data folder, when it
// can be opened, and standard output. Lines are "[yyyy-MM-dd HH:mm:ss.fff] text".
// Control characters of a message are written as \xHH, so a path cannot forge a line.
class UpdaterLog
{
public:
    UpdaterLog() = default;
    ~UpdaterLog();
    UpdaterLog(const UpdaterLog&) = delete;
    UpdaterLog& operator=(const UpdaterLog&) = delete;

    // Opens (creating folders and file when missing) the log below dataDir; an empty
    // dataDir or any failure leaves only standard output.
    void Open(const std::string& dataDir);
    void WriteLogLine(const std::string& message);

    static std::string FormatLine(const std::string& message);

private:
    int m_fd = -1;
};
