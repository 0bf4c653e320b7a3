#pragma once

#include <QString>
#include <QVersionNumber>

// A newer published version: its version as parsed from the tag (as many components
// as the tag had), the raw tag, and where its package and checksum lie.
struct UpdateInfo
{
    QVersionNumber NewVersion;
    QString TagName;
    QString ZipUrl;
    QString Sha256Url;
    QString ZipAssetName;

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};
