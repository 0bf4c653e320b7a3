#pragma once

#include <functional>
#include <utility>

// Sets IsReapplying back to false when a gated operation leaves its work, however
// it leaves it. Declared after the gate's guard so that it runs first.
class ReapplyingScope
{
public:
    explicit ReapplyingScope(std::function<void()> reset) : m_reset(std::move(reset)) {}
    ~ReapplyingScope() { m_reset(); }
    ReapplyingScope(const ReapplyingScope&) = delete;
    ReapplyingScope& operator=(const ReapplyingScope&) = delete;

private:
    std::function<void()> m_reset;
};
