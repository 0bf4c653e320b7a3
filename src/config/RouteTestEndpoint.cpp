/*
 * Renders an endpoint as one line of text; null and empty inbound tags look alike.
 */
#include "config/RouteTestEndpoint.h"

QString RouteTestEndpoint::ToString() const
{
    return QStringLiteral("RouteTestEndpoint { Port = %1, InboundTag = %2, DefaultOutboundTag = %3 }")
        .arg(QString::number(Port), InboundTag.value_or(QString()), DefaultOutboundTag);
}
