// Stands in for the core in real-latency tests that need the core to refuse outbounds
// at start-up, as Xray does (v2ray never names the outbound in its failures).
//
//   refusing_core run -config FILE
//
// Reads the configuration; the first outbound whose JSON text contains the text of
// REFUSING_CORE_MARKER makes it print, as the core does,
//   "Failed to start: main: failed to load config files: [FILE] > infra/conf: failed to
//    build outbound config with tag TAG > unknown cipher method: refused"
// and exit with 23. Otherwise it prints "[Warning] core: Xray 1.8.0 started" (nothing
// when REFUSING_CORE_SILENT is set) and stays alive. Either way it appends one line to REFUSING_CORE_LOG (when set): the inbound
// ports of the configuration, blank-separated, then " -> " and the refused tag or "up".
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    std::string path;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "-config")
            path = argv[i + 1];
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::ordered_json config = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (config.is_discarded()) {
        std::cout << "Failed to start: cannot read " << path << std::endl;
        return 23;
    }
    const char* marker = std::getenv("REFUSING_CORE_MARKER");
    std::string ports;
    for (const auto& inbound : config.value("inbounds", nlohmann::ordered_json::array()))
        ports += (ports.empty() ? "" : " ") + std::to_string(inbound.value("port", 0));
    std::string refused;
    if (marker && *marker) {
        for (const auto& outbound : config.value("outbounds", nlohmann::ordered_json::array())) {
            if (outbound.dump().find(marker) != std::string::npos) {
                refused = outbound.value("tag", "");
                break;
            }
        }
    }
    if (const char* log = std::getenv("REFUSING_CORE_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << ports << " -> " << (refused.empty() ? "up" : refused) << "\n";
    }
    if (!refused.empty()) {
        std::cout << "Failed to start: main: failed to load config files: [" << path
                  << "] > infra/conf: failed to build outbound config with tag " << refused << " > unknown cipher method: refused"
                  << std::endl;
        return 23;
    }
    if (!std::getenv("REFUSING_CORE_SILENT"))
        std::cout << "[Warning] core: Xray 1.8.0 started" << std::endl;
    for (;;)
        ::pause();
}
