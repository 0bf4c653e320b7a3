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
//
// Xray's socks inbound also answers HTTP proxy requests (plain and CONNECT) on its
// port; 4.34's does not, and the desktop proxy's http and https pairs point there. So
// when running (not with -test), every "socks" inbound with a fixed port and an IP
// "listen" (none means 0.0.0.0, as for the core) is split in two on 127.0.0.1 ports
// picked at start: the socks inbound itself and an "http" inbound with the same
// accounts, level and sniffing, tagged TAG-http and added wherever a rule names TAG
// in "inboundTag". A helper process of the wrapper binds the inbound's own address
// and port before v2ray starts (a port in use fails the start as it does the core's)
// and hands each connection to the socks port when its first byte is 4 or 5 (SOCKS 4
// or 5) and to the http port otherwise. The helper is forked before the exec, stays
// in the core's process group and is killed when the core ends; v2ray's own output
// is untouched. UDP relay addresses that the socks inbound hands out name its
// loopback port, so UDP through it works for loopback clients only.

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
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

// --- the mixed port ------------------------------------------------------------------

// A socks inbound's own address, held by the helper, and the two loopback ports that
// v2ray serves it on.
struct MixedPort
{
    int listener = -1;
    int socksPort = 0;
    int httpPort = 0;
};

union SocketAddress
{
    sockaddr any;
    sockaddr_in v4;
    sockaddr_in6 v6;
};

bool ParseAddress(const std::string& text, int port, SocketAddress& address, socklen_t& length)
{
    address = {};
    if (inet_pton(AF_INET, text.c_str(), &address.v4.sin_addr) == 1) {
        address.v4.sin_family = AF_INET;
        address.v4.sin_port = htons(std::uint16_t(port));
        length = sizeof address.v4;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), &address.v6.sin6_addr) == 1) {
        address.v6.sin6_family = AF_INET6;
        address.v6.sin6_port = htons(std::uint16_t(port));
        length = sizeof address.v6;
        return true;
    }
    return false;
}

// A single port as a number or a text of digits; 0 for ranges, "env:" and the like.
int FixedPort(const Json& value)
{
    long long port = 0;
    if (value.is_number_integer()) {
        port = value.get<long long>();
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        port = std::stoll(text);
    }
    return port > 0 && port < 65536 ? int(port) : 0;
}

// SO_REUSEADDR as the core's own listeners have it, so a new session on the same port
// does not wait for the last one's closed connections.
int OpenListener(const SocketAddress& address, socklen_t length, std::string& error)
{
    const int fd = socket(address.any.sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, &address.any, length) != 0) {
        error = std::string("bind: ") + std::strerror(errno);
    } else if (listen(fd, SOMAXCONN) != 0) {
        error = std::string("listen: ") + std::strerror(errno);
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

// Ports that 127.0.0.1 has free; all are held together while they are read, so no
// two are the same.
bool PickLoopbackPorts(int count, std::vector<int>& ports)
{
    std::vector<int> held;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        SocketAddress address;
        socklen_t length = 0;
        ParseAddress("127.0.0.1", 0, address, length);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0)
            held.push_back(fd);
        ok = fd >= 0 && bind(fd, &address.any, length) == 0 && getsockname(fd, &address.any, &length) == 0;
        if (ok)
            ports.push_back(ntohs(address.v4.sin_port));
    }
    for (int fd : held)
        close(fd);
    return ok;
}

void AddTwinTags(Json& tags, const std::map<std::string, std::string>& twins)
{
    if (tags.is_string()) {
        if (auto twin = twins.find(tags.get<std::string>()); twin != twins.end())
            tags = Json::array({tags, twin->second});
        return;
    }
    if (!tags.is_array())
        return;
    Json added = Json::array();
    for (const Json& tag : tags)
        if (tag.is_string())
            if (auto twin = twins.find(tag.get<std::string>()); twin != twins.end())
                added.push_back(twin->second);
    for (Json& tag : added)
        tags.push_back(std::move(tag));
}

// Splits each socks inbound that the helper can serve (see the top of this file) and
// binds its own address; false with the core-like reason when that address is taken.
bool SplitSocksInbounds(Json& config, std::vector<MixedPort>& mixed, std::string& error)
{
    auto inbounds = config.find("inbounds");
    if (inbounds == config.end() || !inbounds->is_array())
        return true;
    std::set<std::string> tags;
    for (const Json& inbound : *inbounds)
        if (inbound.is_object() && inbound.value("tag", Json()).is_string())
            tags.insert(inbound["tag"].get<std::string>());

    std::map<std::string, std::string> twins;
    Json split = Json::array();
    for (Json& inbound : *inbounds) {
        const bool socks = inbound.is_object() && inbound.value("protocol", Json()) == "socks";
        const int port = socks ? FixedPort(inbound.value("port", Json())) : 0;
        const Json listenValue = socks ? inbound.value("listen", Json()) : Json();
        const std::string listen = listenValue.is_string() ? listenValue.get<std::string>() : "0.0.0.0";
        SocketAddress address;
        socklen_t length = 0;
        if (port == 0 || !(listenValue.is_null() || listenValue.is_string()) || !ParseAddress(listen, port, address, length)) {
            split.push_back(std::move(inbound));
            continue;
        }
        MixedPort entry;
        entry.listener = OpenListener(address, length, error);
        if (entry.listener < 0) {
            error = "Failed to start: failed to listen TCP on " + listen + ":" + std::to_string(port) + " > " + error;
            return false;
        }
        std::vector<int> ports;
        if (!PickLoopbackPorts(2, ports)) {
            error = "xray wrapper: cannot pick loopback ports";
            return false;
        }
        entry.socksPort = ports[0];
        entry.httpPort = ports[1];
        mixed.push_back(entry);

        Json http = Json::object();
        if (inbound.value("tag", Json()).is_string()) {
            const std::string tag = inbound["tag"].get<std::string>();
            std::string twin = tag + "-http";
            while (tags.count(twin))
                twin += "-http";
            tags.insert(twin);
            twins[tag] = twin;
            http["tag"] = twin;
        }
        http["protocol"] = "http";
        http["listen"] = "127.0.0.1";
        http["port"] = entry.httpPort;
        Json settings = Json::object();
        if (const Json socksSettings = inbound.value("settings", Json()); socksSettings.is_object()) {
            if (socksSettings.value("auth", Json()) == "password" && socksSettings.contains("accounts"))
                settings["accounts"] = socksSettings["accounts"];
            if (socksSettings.contains("userLevel"))
                settings["userLevel"] = socksSettings["userLevel"];
        }
        http["settings"] = std::move(settings);
        if (inbound.contains("sniffing"))
            http["sniffing"] = inbound["sniffing"];

        inbound["listen"] = "127.0.0.1";
        inbound["port"] = entry.socksPort;
        split.push_back(std::move(inbound));
        split.push_back(std::move(http));
    }
    *inbounds = std::move(split);

    if (auto routing = config.find("routing"); !twins.empty() && routing != config.end() && routing->is_object())
        if (auto rules = routing->find("rules"); rules != routing->end() && rules->is_array())
            for (Json& rule : *rules)
                if (rule.is_object() && rule.contains("inboundTag"))
                    AddTwinTags(rule["inboundTag"], twins);
    return true;
}

void SetNoDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// One direction of a connection. Its end is passed on as a half-close; a failure on
// either side ends both directions, which also wakes the other direction's read.
void Pump(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            shutdown(to, SHUT_WR);
            return;
        }
        if (n < 0 || !SendAll(to, buffer, size_t(n)))
            break;
    }
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
}

// The first clients may come while v2ray is still opening its ports.
int ConnectLoopback(int port)
{
    SocketAddress address;
    socklen_t length = 0;
    ParseAddress("127.0.0.1", port, address, length);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (connect(fd, &address.any, length) == 0) {
            SetNoDelay(fd);
            return fd;
        }
        const int error = errno;
        close(fd);
        if (error != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Serve(int client, MixedPort port)
{
    unsigned char first = 0;
    ssize_t n = 0;
    do
        n = recv(client, &first, 1, MSG_PEEK);
    while (n < 0 && errno == EINTR);
    const int upstream = n == 1 ? ConnectLoopback(first == 4 || first == 5 ? port.socksPort : port.httpPort) : -1;
    if (upstream >= 0) {
        SetNoDelay(client);
        try {
            std::thread back(Pump, upstream, client);
            Pump(client, upstream);
            back.join();
        } catch (const std::system_error&) {
            // No thread for the way back: the client sees its connection closed.
        }
        close(upstream);
    }
    close(client);
}

[[noreturn]] void Accept(MixedPort port)
{
    for (;;) {
        const int client = accept4(port.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // Out of descriptors or memory: wait for connections to end rather than spin.
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        try {
            std::thread(Serve, client, port).detach();
        } catch (const std::system_error&) {
            close(client);
        }
    }
}

// Forks the helper that serves the inbounds' own addresses; it ends with the core, as
// the kernel kills it when its parent (this process, v2ray after the exec) ends.
bool StartMixedPortHelper(const std::vector<MixedPort>& mixed, int argc, char** argv)
{
    const pid_t core = getpid();
    const pid_t helper = fork();
    if (helper < 0)
        return false;
    if (helper > 0) {
        for (const MixedPort& port : mixed)
            close(port.listener);
        return true;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != core)
        _exit(0);
    std::signal(SIGPIPE, SIG_IGN);
    // Whoever looks for the core by its configuration path finds v2ray, not the helper.
    for (int i = 1; i < argc; ++i)
        std::memset(argv[i], 0, std::strlen(argv[i]));
    if (const int devNull = open("/dev/null", O_WRONLY); devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
    try {
        for (size_t i = 1; i < mixed.size(); ++i)
            std::thread(Accept, mixed[i]).detach();
    } catch (const std::system_error&) {
        _exit(1);
    }
    Accept(mixed.front());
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
    std::vector<MixedPort> mixed;
    if (!test) {
        std::string error;
        if (!SplitSocksInbounds(config, mixed, error)) {
            std::cerr << error << std::endl;
            return 23;
        }
    }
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

    if (!mixed.empty() && !StartMixedPortHelper(mixed, argc, argv)) {
        std::cerr << "xray wrapper: cannot start the mixed-port helper: " << std::strerror(errno) << std::endl;
        return 23;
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
