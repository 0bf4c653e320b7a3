/*
 * Composes the release JSON by hand and routes it on the test's server. Publish nests two Asset
 * objects in one Release, both with links under that server's own base URL.
 */
#include "FakeReleaseFeed.h"

#include "RoutedHttpServer.h"

#include <QCryptographicHash>

QString FakeReleaseFeed::LatestPath()
{
    return QStringLiteral("/repos/Quorvik/Pelagon-dev/releases/latest");
}

QByteArray FakeReleaseFeed::Release(const QByteArray& tag, const QByteArray& assets, bool draft, bool prerelease)
{
    // The parts are joined without JSON escaping, so a tag or name must hold no quotes or
    // backslashes; assets must already be comma-separated objects.
    return "{\"url\":\"x\",\"tag_name\":\"" + tag + "\",\"draft\":" + (draft ? "true" : "false")
        + ",\"prerelease\":" + (prerelease ? "true" : "false") + ",\"body\":\"notes\",\"assets\":[" + assets + "]}";
}

QByteArray FakeReleaseFeed::Asset(const QByteArray& name, const QByteArray& url)
{
    return "{\"name\":\"" + name + "\",\"size\":1,\"browser_download_url\":\"" + url + "\"}";
}

QByteArray FakeReleaseFeed::ChecksumFile(const QByteArray& package)
{
    // The line format of sha256sum: hex digest, two spaces, file name.
    return QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() + "  " + PackageName() + "\n";
}

void FakeReleaseFeed::Publish(RoutedHttpServer& server, const QByteArray& tag)
{
    const QByteArray base = server.BaseUrl().toString().toLatin1();
    server.Route(LatestPath(), {200, Release(tag, Asset(ChecksumName(), base + "/dl/sum") + "," + Asset(PackageName(), base + "/dl/zip"))});
}
