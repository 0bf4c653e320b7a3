#include "platform/linux/LinuxDnsCache.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QCoroSignal>

#include <memory>

QCoro::Task<bool> LinuxDnsCache::FlushAsync()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.resolve1"),
                                                       QStringLiteral("/org/freedesktop/resolve1"),
                                                       QStringLiteral("org.freedesktop.resolve1.Manager"),
                                                       QStringLiteral("FlushCaches"));
    // Never wait for a password prompt: a flush that needs one is simply skipped.
    call.setInteractiveAuthorizationAllowed(false);
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return !watcher->isError();
}
