#pragma once

#include <QByteArray>
#include <QString>

class RoutedHttpServer;

// The release feed the update check reads, as the tests serve it on loopback: the
// latest release's JSON at the place the check asks for it.
class FakeReleaseFeed
{
public:
    // Where the check reads the latest release, under the release API base.
    static QString LatestPath();
    static QByteArray PackageName() { return QByteArrayLiteral("Pelagon-linux-x64-qt.zip"); }
    static QByteArray ChecksumName() { return PackageName() + ".sha256"; }

    static QByteArray Release(const QByteArray& tag, const QByteArray& assets, bool draft = false, bool prerelease = false);
    static QByteArray Asset(const QByteArray& name, const QByteArray& url);
    // The checksum file published beside the package, for the bytes given.
    static QByteArray ChecksumFile(const QByteArray& package);

    // Publishes the release tagged tag whose package the server gives at /dl/zip and
    // whose checksum file at /dl/sum; the test routes those two itself.
    static void Publish(RoutedHttpServer& server, const QByteArray& tag);
};
