#pragma once

// Which optional controls of the server editor are shown. Name, address, port,
// protocol and Finalmask are always shown and have no flag.
struct ServerEditorVisibility
{
    bool Transport = false;
    bool Security = false;
    bool Cipher = false;
    bool Username = false;
    bool Password = false;
    bool Uuid = false;
    bool AlterId = false;
    bool Path = false;
    bool WsHost = false;
    bool XhttpMode = false;
    bool XhttpExtra = false;
    bool Sni = false;
    bool Fingerprint = false;
    bool AllowInsecure = false;
    bool UseSystemCa = false;
    bool PinnedCertificate = false;
    bool EchConfigList = false;
    bool PublicKey = false;
    bool ShortId = false;
    bool SpiderX = false;
    bool Flow = false;
    bool VlessEncryption = false;
    // The six WireGuard fields.
    bool WireGuard = false;

    bool operator==(const ServerEditorVisibility&) const = default;
};
