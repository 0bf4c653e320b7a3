#pragma once

enum class AiUnlockStatus : int
{
    // No result yet; never returned by a check.
    Unknown = 0,
    Unlocked = 1,
    Blocked = 2,
};
