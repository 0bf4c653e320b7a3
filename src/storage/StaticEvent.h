#pragma once

#include <QList>

#include <functional>
#include <mutex>
#include <utility>

// A process-wide event without payload: handlers subscribe with a callback and
// unsubscribe with the token they got. Raise calls them synchronously on the
// caller's thread, in subscription order; with no handler it does nothing.
class StaticEvent
{
public:
    using Token = int;

    Token Subscribe(std::function<void()> handler)
    {
        std::lock_guard guard(m_lock);
        const Token token = ++m_lastToken;
        m_handlers.append({token, std::move(handler)});
        return token;
    }

    void Unsubscribe(Token token)
    {
        std::lock_guard guard(m_lock);
        m_handlers.removeIf([token](const auto& h) { return h.first == token; });
    }

    void Raise()
    {
        QList<std::pair<Token, std::function<void()>>> handlers;
        {
            std::lock_guard guard(m_lock);
            handlers = m_handlers;
        }
        // A handler may unsubscribe itself while it runs; it works on a copy.
        for (const auto& h : handlers)
            h.second();
    }

private:
    std::mutex m_lock;
    Token m_lastToken = 0;
    QList<std::pair<Token, std::function<void()>>> m_handlers;
};
