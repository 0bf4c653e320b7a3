#pragma once

#include <QString>

#include <functional>
#include <optional>

// One progress report of a long operation: a message and, when known, a percent
// from 0 to 100.
struct ProgressDialogUpdate
{
    QString Message;
    std::optional<double> Percent;
};

// Where a long operation reports to. The receiver decides on which thread it
// shows the report; a sender may call it from any thread.
using ProgressSink = std::function<void(const ProgressDialogUpdate&)>;
