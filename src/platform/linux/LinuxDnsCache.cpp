#include "platform/linux/LinuxDnsCache.h"

#include "platform/PlatformLog.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <memory>

QCoro::Task<bool> LinuxDnsCache::FlushAsync()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCInfo(lcPlatform) << "No system bus; the DNS cache is not flushed";
        co_return false;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.resolve1"), QStringLiteral("/org/freedesktop/resolve1"),
                                         QStringLiteral("org.freedesktop.resolve1.Manager"), QStringLiteral("FlushCaches"));
    // Never wait for a password prompt: a flush that needs one is simply skipped.
    call.setInteractiveAuthorizationAllowed(false);
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    if (watcher->isError()) {
        // Common where systemd-resolved is not the resolver; nothing to flush then.
        qCInfo(lcPlatform) << "DNS cache not flushed:" << watcher->error().name() << watcher->error().message();
        co_return false;
    }
    co_return true;
}
