#pragma once

#include <QString>

#include <optional>

// The free-entry controls of the server editor, as typed. Number fields hold no
// value when they were emptied.
struct ServerEditorFields
{
    QString Name;
    QString Host;
    std::optional<double> Port;
    QString Username;
    QString Password;
    QString Uuid;
    std::optional<double> AlterId;
    QString Path;
    QString WsHost;
    QString XhttpExtra;
    QString Sni;
    QString Fingerprint;
    bool AllowInsecure = false;
    bool UseSystemCa = false;
    QString PinnedPeerCertSha256;
    QString EchConfigList;
    QString PublicKey;
    QString ShortId;
    QString SpiderX;
    QString Flow;
    QString VlessEncryption;
    QString WgPrivateKey;
    QString WgPublicKey;
    QString WgPreSharedKey;
    QString WgLocalAddress;
    std::optional<double> WgMtu;
    QString WgReserved;
    QString Finalmask;
};
