// Stands in for the proxy core in tests. It follows a script of steps, given as
// "--script STEPS" on its command line or in the FAKE_CORE_SCRIPT environment
// variable (the runner starts it with "run -config FILE", so tests use the variable).
// Steps are separated by newlines:
//   out:TEXT      print TEXT and a newline on standard output
//   err:TEXT      print TEXT and a newline on standard error
//   raw:TEXT      print TEXT on standard output as it is ("\r" and "\n" are turned
//                 into CR and LF), without a newline
//   lines:N:TEXT  print N lines "TEXT <i>" (i from 1) on standard output
//   sleep:MS      wait MS milliseconds
//   child         start a grandchild that sleeps in the same process group
//   listen:PORT   open a TCP listener on 127.0.0.1:PORT (connections complete in its
//                 backlog; nothing is read); exit with 98 when that fails
//   report:FILE   write the arguments, working folder, XRAY_LOCATION_ASSET and
//                 whether standard input is /dev/null to FILE, one per line
//   exit:CODE     exit with CODE
// When the script ends without "exit", the program stays alive until it is killed.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool stdinIsDevNull()
{
    struct stat in
    {};
    struct stat null
    {};
    if (::fstat(0, &in) != 0 || ::stat("/dev/null", &null) != 0)
        return false;
    return in.st_dev == null.st_dev && in.st_ino == null.st_ino;
}

} // namespace

int main(int argc, char** argv)
{
    std::string script;
    if (argc >= 3 && std::strcmp(argv[1], "--script") == 0)
        script = argv[2];
    else if (const char* env = std::getenv("FAKE_CORE_SCRIPT"))
        script = env;

    std::istringstream steps(script);
    std::string step;
    while (std::getline(steps, step)) {
        const size_t colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string arg = colon == std::string::npos ? std::string() : step.substr(colon + 1);
        if (verb == "out") {
            writeAll(1, arg + "\n");
        } else if (verb == "err") {
            writeAll(2, arg + "\n");
        } else if (verb == "raw") {
            writeAll(1, unescape(arg));
        } else if (verb == "lines") {
            const size_t sep = arg.find(':');
            const int count = std::atoi(arg.substr(0, sep).c_str());
            const std::string text = sep == std::string::npos ? std::string("line") : arg.substr(sep + 1);
            std::string block;
            for (int i = 1; i <= count; ++i)
                block += text + " " + std::to_string(i) + "\n";
            writeAll(1, block);
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arg.c_str())));
        } else if (verb == "child") {
            if (::fork() == 0) {
                for (;;)
                    ::pause();
            }
        } else if (verb == "listen") {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(std::atoi(arg.c_str())));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int on = 1;
            if (fd >= 0)
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)
                return 98;
        } else if (verb == "report") {
            std::ofstream out(arg);
            for (int i = 1; i < argc; ++i)
                out << "arg=" << argv[i] << "\n";
            char cwd[4096] = {};
            if (::getcwd(cwd, sizeof cwd))
                out << "cwd=" << cwd << "\n";
            const char* assets = std::getenv("XRAY_LOCATION_ASSET");
            out << "asset=" << (assets ? assets : "") << "\n";
            out << "stdin-null=" << (stdinIsDevNull() ? "yes" : "no") << "\n";
            out << "pid=" << ::getpid() << "\n";
            out << "pgid=" << ::getpgrp() << "\n";
        } else if (verb == "exit") {
            return std::atoi(arg.c_str());
        }
    }
    for (;;)
        ::pause();
}
