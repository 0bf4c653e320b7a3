#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

// A parsed IP address (IPv4 or IPv6, with the IPv6 zone text when one was given).
struct IpAddress
{
    bool IsV6 = false;
    // IPv4: the first four bytes in network order; IPv6: all sixteen.
    std::array<std::uint8_t, 16> Bytes{};
    QString ScopeId; // IPv6 zone after "%", without the "%"

    std::uint32_t V4() const; // IPv4 value in host order (IPv4 only)
    bool operator==(const IpAddress& other) const = default;
};

// What a host-name syntax check finds a text to be.
enum class HostNameType
{
    Unknown,
    Dns,
    IPv4,
    IPv6
};

class IpAddressRules
{
public:
    // An IPv4 or IPv6 literal, as an address parser of the desktop platforms
    // reads it: IPv4 in the classic forms of inet_aton (one to four parts,
    // each decimal, octal with a leading 0 or hex with 0x, the last part
    // filling the remaining bytes, so "1.2.3" and "010.0.0.1" parse), IPv6 in
    // RFC 4291 text with an optional trailing dotted quad and an optional
    // "%zone". No brackets, no port, no surrounding blanks.
    static std::optional<IpAddress> TryParse(QStringView text);
    // IPv4 in exactly four decimal parts of 0..255 (no leading zeros beyond "0").
    static std::optional<IpAddress> TryParseDottedQuad(QStringView text);
    // IPv6 only (an IPv4 literal gives nothing).
    static std::optional<IpAddress> TryParseIPv6(QStringView text);

    // Canonical text: dotted decimal for IPv4, RFC 5952 for IPv6 (lower-case,
    // longest zero run compressed, "::ffff:a.b.c.d" for IPv4-mapped), zone
    // appended after "%".
    static QString ToString(const IpAddress& address);

    static bool IsIPv4MappedToIPv6(const IpAddress& address);
    // The IPv4 address an IPv4-mapped IPv6 address carries; the address itself otherwise.
    static IpAddress MapToIPv4(const IpAddress& address);
    static bool IsIPv6UniqueLocal(const IpAddress& address); // fc00::/7
    static bool IsIPv6LinkLocal(const IpAddress& address);   // fe80::/10
    // 127.0.0.0/8, ::1, and an IPv4-mapped address in 127.0.0.0/8.
    static bool IsLoopback(const IpAddress& address);

    // Host-name syntax check: IPv6 in brackets, IPv4 in the classic forms of
    // TryParse ("1.2.3" and "12345" are IPv4 too), Dns (labels of 1..63
    // letters, digits, "-" and "_" beginning with a letter or digit,
    // international letters included, one trailing dot allowed), IPv6 without
    // brackets, otherwise Unknown.
    static HostNameType CheckHostName(QStringView name);
};
