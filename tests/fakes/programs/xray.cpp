// Stand-in for the Xray core in tests: runs Debian's v2ray 4.34 (an older core whose
// configuration Xray's grew from) on a copy of the configuration, with what 4.34
// does not know dropped.
//
//   xray run -config FILE        run the core
//   xray -test -config FILE      check the configuration only
//   xray run -test -config FILE  the same
//
// What is dropped from the copy, exactly:
//   1. "quic" and "fakedns" from every inbound's "sniffing"."destOverride"
//      (4.34 fails with "unknown protocol").
//   2. Inbounds whose "protocol" is "tun" (4.34 has no TUN inbound).
//   3. The "process" key of every routing rule (4.34 has no process matcher); a rule
//      left with no matcher at all ("domain", "ip", "port", "sourcePort", "network",
//      "source", "user", "inboundTag", "protocol", "attrs") is dropped with it, since
//      4.34 refuses a rule without an effective field.
//   4. Not a drop but a reshape: the flat "settings" of a "trojan" outbound
//      ({"address", "port", "password", ...}) are moved into "settings"."servers"[0],
//      the only form 4.34 reads ("0 Trojan server configured" otherwise).
// Keys that 4.34 does not know but ignores (sockopt "dialerProxy", tlsSettings
// "fingerprint", "api"."listen", "fakedns", "dns"."queryStrategy", ...) are left alone.
//
// Debian ships no geosite.dat / geoip.dat, so the wrapper also writes minimal ones
// holding every "geosite:" and "geoip:" code the configuration names ("geoip:private"
// with the real private ranges, other codes with a documentation range or an
// ".invalid" name) and points V2RAY_LOCATION_ASSET at them.
//
// The copy and the asset files go to FILE.v2ray/ beside the configuration (or a fresh
// folder under the temporary directory when that cannot be written). v2ray is exec'd
// with stdin from /dev/null, so the wrapper's process is the core's process.

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

const char* const V2rayPath = "/usr/bin/v2ray";

// --- protocol-buffer encoding of the two asset files -------------------------------

std::string Varint(std::uint64_t n)
{
    std::string out;
    do {
        unsigned char b = n & 0x7f;
        n >>= 7;
        out.push_back(char(n ? (b | 0x80) : b));
    } while (n);
    return out;
}

std::string Bytes(int field, const std::string& data)
{
    return Varint(std::uint64_t(field) << 3 | 2) + Varint(data.size()) + data;
}

std::string Number(int field, std::uint64_t value)
{
    return Varint(std::uint64_t(field) << 3) + Varint(value);
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// GeoSiteList { repeated GeoSite entry = 1 }, GeoSite { country_code = 1; repeated Domain = 2 },
// Domain { type = 1 (0 plain, 2 domain, 3 full); value = 2 }.
std::string GeoSiteFile(const std::set<std::string>& codes)
{
    std::string file;
    for (const std::string& code : codes) {
        std::string site = Bytes(1, Upper(code));
        if (Upper(code) == "PRIVATE") {
            for (const char* name : {"localhost", "local", "lan", "home.arpa"})
                site += Bytes(2, Number(1, 2) + Bytes(2, name));
        } else {
            site += Bytes(2, Number(1, 3) + Bytes(2, code + ".example.invalid"));
        }
        file += Bytes(1, site);
    }
    return file;
}

std::string Cidr(std::initializer_list<int> bytes, int prefix)
{
    std::string ip;
    for (int b : bytes)
        ip.push_back(char(b));
    return Bytes(2, Bytes(1, ip) + Number(2, std::uint64_t(prefix)));
}

// GeoIPList { repeated GeoIP entry = 1 }, GeoIP { country_code = 1; repeated CIDR cidr = 2 },
// CIDR { bytes ip = 1; uint32 prefix = 2 }.
std::string GeoIpFile(const std::set<std::string>& codes)
{
    std::string file;
    for (const std::string& code : codes) {
        std::string entry = Bytes(1, Upper(code));
        if (Upper(code) == "PRIVATE") {
            entry += Cidr({10, 0, 0, 0}, 8);
            entry += Cidr({127, 0, 0, 0}, 8);
            entry += Cidr({169, 254, 0, 0}, 16);
            entry += Cidr({172, 16, 0, 0}, 12);
            entry += Cidr({192, 168, 0, 0}, 16);
            entry += Cidr({0xfc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 7);
            entry += Cidr({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10);
            entry += Cidr({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128);
        } else {
            entry += Cidr({198, 51, 100, 0}, 24);
        }
        file += Bytes(1, entry);
    }
    return file;
}

void CollectGeoCodes(const Json& node, std::set<std::string>& sites, std::set<std::string>& ips)
{
    if (node.is_string()) {
        std::string text = node.get<std::string>();
        auto take = [&](const char* prefix, std::set<std::string>& into) {
            const size_t n = std::strlen(prefix);
            if (text.compare(0, n, prefix) == 0) {
                std::string code = text.substr(n);
                code = code.substr(0, code.find('@'));
                if (!code.empty())
                    into.insert(code);
            }
        };
        take("geosite:", sites);
        take("geoip:", ips);
    } else if (node.is_structured()) {
        for (const auto& child : node)
            CollectGeoCodes(child, sites, ips);
    }
}

// --- the drops ---------------------------------------------------------------------

void DropUnknownToV2ray(Json& config)
{
    if (auto inbounds = config.find("inbounds"); inbounds != config.end() && inbounds->is_array()) {
        Json kept = Json::array();
        for (Json& inbound : *inbounds) {
            if (inbound.is_object() && inbound.value("protocol", Json()).is_string() && inbound["protocol"].get<std::string>() == "tun")
                continue;
            if (inbound.is_object()) {
                if (auto sniffing = inbound.find("sniffing"); sniffing != inbound.end() && sniffing->is_object()) {
                    if (auto dest = sniffing->find("destOverride"); dest != sniffing->end() && dest->is_array()) {
                        Json filtered = Json::array();
                        for (const Json& item : *dest) {
                            if (item.is_string() && (item == "quic" || item == "fakedns"))
                                continue;
                            filtered.push_back(item);
                        }
                        *dest = std::move(filtered);
                    }
                }
            }
            kept.push_back(std::move(inbound));
        }
        *inbounds = std::move(kept);
    }

    if (auto outbounds = config.find("outbounds"); outbounds != config.end() && outbounds->is_array()) {
        for (Json& outbound : *outbounds) {
            if (!outbound.is_object() || outbound.value("protocol", Json()) != "trojan")
                continue;
            auto settings = outbound.find("settings");
            if (settings == outbound.end() || !settings->is_object() || settings->contains("servers") || !settings->contains("address"))
                continue;
            Json server = std::move(*settings);
            *settings = Json::object();
            (*settings)["servers"] = Json::array({std::move(server)});
        }
    }

    if (auto routing = config.find("routing"); routing != config.end() && routing->is_object()) {
        if (auto rules = routing->find("rules"); rules != routing->end() && rules->is_array()) {
            static const char* const matchers[]
                = {"domain", "domains", "ip", "port", "sourcePort", "network", "source", "user", "inboundTag", "protocol", "attrs"};
            Json kept = Json::array();
            for (Json& rule : *rules) {
                if (rule.is_object() && rule.contains("process")) {
                    rule.erase("process");
                    bool hasMatcher = false;
                    for (const char* key : matchers)
                        hasMatcher = hasMatcher || rule.contains(key);
                    if (!hasMatcher)
                        continue;
                }
                kept.push_back(std::move(rule));
            }
            *rules = std::move(kept);
        }
    }
}

bool WriteFile(const fs::path& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return bool(out.flush());
}

int Usage()
{
    std::cerr << "usage: xray run [-test] -config FILE | xray -test -config FILE" << std::endl;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool test = false;
    std::string configPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "run" && i == 1)
            continue;
        if (arg == "-test" || arg == "--test")
            test = true;
        else if ((arg == "-config" || arg == "-c" || arg == "--config") && i + 1 < argc)
            configPath = argv[++i];
        else if (arg.rfind("-config=", 0) == 0)
            configPath = arg.substr(8);
        else
            return Usage();
    }
    if (configPath.empty())
        return Usage();

    std::ifstream in(configPath, std::ios::binary);
    if (!in) {
        std::cerr << "xray wrapper: cannot read " << configPath << std::endl;
        return 23;
    }
    std::stringstream text;
    text << in.rdbuf();
    Json config = Json::parse(text.str(), nullptr, false);
    if (config.is_discarded() || !config.is_object()) {
        std::cerr << "xray wrapper: " << configPath << " is not a JSON object" << std::endl;
        return 23;
    }

    DropUnknownToV2ray(config);
    std::set<std::string> sites;
    std::set<std::string> ips;
    CollectGeoCodes(config, sites, ips);

    std::error_code ec;
    fs::path work = fs::path(configPath).string() + ".v2ray";
    fs::create_directories(work, ec);
    if (ec || access(work.c_str(), W_OK) != 0) {
        std::string pattern = (fs::temp_directory_path() / "xray-wrapper-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::cerr << "xray wrapper: cannot make a work folder" << std::endl;
            return 23;
        }
        work = pattern;
    }
    const fs::path copy = work / "config.json";
    if (!WriteFile(copy, config.dump(2)) || !WriteFile(work / "geosite.dat", GeoSiteFile(sites))
        || !WriteFile(work / "geoip.dat", GeoIpFile(ips))) {
        std::cerr << "xray wrapper: cannot write into " << work << std::endl;
        return 23;
    }
    setenv("V2RAY_LOCATION_ASSET", work.c_str(), 1);

    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        if (devNull != STDIN_FILENO)
            close(devNull);
    }

    std::vector<char*> args;
    args.push_back(const_cast<char*>("v2ray"));
    if (test)
        args.push_back(const_cast<char*>("-test"));
    args.push_back(const_cast<char*>("-config"));
    std::string copyText = copy.string();
    args.push_back(copyText.data());
    args.push_back(nullptr);
    execv(V2rayPath, args.data());
    std::cerr << "xray wrapper: cannot run " << V2rayPath << ": " << std::strerror(errno) << std::endl;
    return 127;
}
