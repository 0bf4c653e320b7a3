/*
 * Checks that a picked port lies in the valid range and can be listened on at once on loopback.
 */
#include "system/LoopbackPort.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

TEST(LoopbackPort, PickedPortCanBeListenedOnAgain)
{
    const int port = LoopbackPort::PickFree();
    ASSERT_GT(port, 0);
    ASSERT_LT(port, 65536);
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) << server.errorString().toStdString();
}
