#pragma once

// How the program was started, as the main window and the main coordinator's
// start-up see it.
enum class LaunchMode
{
    // A jump-list request, "--tun" or a valid parent process id.
    Relaunch = 0,
    // Started hidden at log-on ("--startup-minimized" without a jump-list request).
    StartupMinimized = 1,
    Normal = 2,
};
