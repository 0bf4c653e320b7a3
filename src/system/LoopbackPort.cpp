/*
 * Gets a loopback port by letting the system pick one for a short-lived listener, and throws when
 * it picks none.
 */
#include "system/LoopbackPort.h"

#include <QHostAddress>
#include <QTcpServer>

int LoopbackPort::PickFree()
{
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, 0))
        throw LoopbackPortError(listener.errorString().toStdString());
    // Read before close(), because a closed QTcpServer reports port 0.
    const int port = listener.serverPort();
    listener.close();
    if (port <= 0)
        throw LoopbackPortError("the loopback listener reported no port");
    return port;
}
