// A cleartext HTTP/2 server (prior knowledge) that answers gRPC calls from a script,
// for the route-test client. Built on libnghttp2.
//
//   grpc_route_server ANSWER...
//
// Listens on 127.0.0.1 at a free port and prints "PORT <n>" first. Every request it
// receives is printed as "REQUEST <path> <body in hex>"; the n-th request gets the n-th
// answer (the last one repeats). Answers:
//   match:TAG              200, a routing-context message whose field 12 is TAG,
//                          trailers grpc-status 0
//   body:HEX               200, the body bytes as given, trailers grpc-status 0
//   nostatus:HEX           200, the body bytes, no grpc-status anywhere
//   error:STATUS:MESSAGE   200, no body, trailers grpc-status STATUS and grpc-message
//                          MESSAGE (sent as given: percent-encode it in the script)
//   trailers-only:STATUS:MESSAGE   one HEADERS frame that ends the stream, carrying
//                          grpc-status and grpc-message (how servers answer at once)
//   http:CODE              that HTTP status, no body, no gRPC fields
//   hang                   never answers
//   reset                  resets the stream
// It runs until killed.

#include <nghttp2/nghttp2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One thread runs everything: the poll loop in main reads bytes from each client and feeds them to
// that client's nghttp2 session, whose callbacks collect the path and body of each request. When a
// request's last frame arrives, Answer prints the request, takes the next script entry and queues
// a response, and Flush then writes out what the session has queued. Response bodies are pulled by
// ReadBody while Flush runs, so nothing reaches the client until Flush is called. The script
// position is shared by all connections, so answers follow the order in which requests complete
// across the whole process.
std::vector<std::string> g_answers;
// Keeps counting past the end of the script; Answer clamps it, so with two answers the requests
// use entries 0, 1, 1, 1.
size_t g_next = 0;

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned matters here: a byte such as 0xff in a signed char would give a negative index into
    // digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes the digits in pairs, and a leftover odd digit is ignored: "0a1" gives the single byte
// 0x0a.
std::string Unhex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Protocol-buffer varint, seven bits per byte with the lowest first and the high bit set while
// more follow: 300 becomes ac 02. The do-while makes 0 still produce one byte.
std::string Varint(unsigned long long n)
{
    std::string out;
    do {
        unsigned char b = n & 0x7f;
        n >>= 7;
        out += char(n ? (b | 0x80) : b);
    } while (n);
    return out;
}

// Adds the five-byte gRPC prefix: a zero flag byte for "not compressed", then the length in
// big-endian order. A 4-byte message starts with 00 00 00 00 04.
std::string Frame(const std::string& message)
{
    std::string out(1, '\0');
    const unsigned long n = message.size();
    out += char(n >> 24);
    out += char(n >> 16);
    out += char(n >> 8);
    out += char(n);
    return out + message;
}

// State of one request and its answer. The callbacks fill path and body, Answer fills the rest,
// and ReadBody consumes it; the entry must last until OnClose because the body is read after
// Answer has returned.
struct Stream
{
    std::string path;
    std::string body;
    std::string answerBody;
    size_t sent = 0;
    std::string trailerStatus;
    std::string trailerMessage;
    bool trailers = false;
};

// The session holds this object's address as its user data, so it must not move. Keeping it behind
// a unique_ptr lets the vector in main grow and shift without changing that address.
struct Connection
{
    int fd = -1;
    nghttp2_session* session = nullptr;
    std::map<int32_t, Stream> streams;
};

// Borrows the bytes of both strings. Without the no-copy flags nghttp2 copies them at submit, so
// they must live until that call returns; a temporary string passed here would be gone too early.
nghttp2_nv Header(const std::string& name, const std::string& value)
{
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
}

// nghttp2 calls this for each DATA frame it builds, with length as the limit. A 20000-byte body
// with a limit of 16384 goes out as 16384 and then 3616 bytes; an empty body reaches the end in
// the first call.
ssize_t ReadBody(nghttp2_session* session, int32_t streamId, uint8_t* buf, size_t length, uint32_t* flags, nghttp2_data_source*, void* user)
{
    Connection& connection = *static_cast<Connection*>(user);
    Stream& stream = connection.streams[streamId];
    const size_t n = std::min(length, stream.answerBody.size() - stream.sent);
    std::memcpy(buf, stream.answerBody.data() + stream.sent, n);
    stream.sent += n;
    if (stream.sent == stream.answerBody.size()) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
        // The trailers must end the stream, so the last DATA frame may not carry END_STREAM;
        // otherwise there would be no stream left to send them on.
        if (stream.trailers) {
            *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
            std::vector<nghttp2_nv> trailer;
            std::string status = "grpc-status", message = "grpc-message";
            trailer.push_back(Header(status, stream.trailerStatus));
            if (!stream.trailerMessage.empty())
                trailer.push_back(Header(message, stream.trailerMessage));
            nghttp2_submit_trailer(session, streamId, trailer.data(), trailer.size());
        }
    }
    return ssize_t(n);
}

void Answer(Connection& connection, int32_t streamId)
{
    Stream& stream = connection.streams[streamId];
    std::printf("REQUEST %s %s\n", stream.path.c_str(), Hex(stream.body).c_str());
    // Stdout to a pipe is block-buffered, so without the flush a waiting test would not see the
    // request.
    std::fflush(stdout);
    const std::string answer = g_answers.empty() ? "hang" : g_answers[std::min(g_next, g_answers.size() - 1)];
    ++g_next;
    // Splits at the first colon, so "error:14:a:b" gives the verb "error" and the argument
    // "14:a:b", which is later split into status "14" and message "a:b". Without a colon the whole
    // text is the verb.
    const size_t colon = answer.find(':');
    const std::string verb = answer.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : answer.substr(colon + 1);

    std::string status200 = ":status", ok = "200", contentType = "content-type", grpc = "application/grpc";
    std::vector<nghttp2_nv> headers = {Header(status200, ok), Header(contentType, grpc)};
    nghttp2_data_provider provider{};
    provider.read_callback = ReadBody;

    if (verb == "hang")
        return;
    if (verb == "reset") {
        nghttp2_submit_rst_stream(connection.session, NGHTTP2_FLAG_NONE, streamId, NGHTTP2_INTERNAL_ERROR);
        return;
    }
    if (verb == "http") {
        static std::string code;
        code = arg;
        // A separate list without content-type, so the reply does not look like gRPC. The null
        // provider makes the HEADERS frame end the stream.
        std::vector<nghttp2_nv> only = {Header(status200, code)};
        nghttp2_submit_response(connection.session, streamId, only.data(), only.size(), nullptr);
        return;
    }
    if (verb == "trailers-only" || verb == "error") {
        const size_t sep = arg.find(':');
        stream.trailerStatus = arg.substr(0, sep);
        stream.trailerMessage = sep == std::string::npos ? std::string() : arg.substr(sep + 1);
        if (verb == "trailers-only") {
            static std::string statusName = "grpc-status", messageName = "grpc-message";
            headers.push_back(Header(statusName, stream.trailerStatus));
            if (!stream.trailerMessage.empty())
                headers.push_back(Header(messageName, stream.trailerMessage));
            nghttp2_submit_response(connection.session, streamId, headers.data(), headers.size(), nullptr);
            return;
        }
        // Goes on to the common submit with an empty body, so the status arrives in trailers
        // separate from the first headers, unlike trailers-only.
        stream.trailers = true;
    } else if (verb == "match") {
        // The key byte is 12 << 3 | 2 = 0x62, field 12 as length-delimited data. TAG "ab" gives 62
        // 02 61 62 after the prefix.
        stream.answerBody = Frame(std::string(1, char(12 << 3 | 2)) + Varint(arg.size()) + arg);
        stream.trailerStatus = "0";
        stream.trailers = true;
    } else if (verb == "body") {
        // No prefix is added: the script supplies the gRPC framing itself and can therefore send a
        // malformed one.
        stream.answerBody = Unhex(arg);
        stream.trailerStatus = "0";
        stream.trailers = true;
    } else if (verb == "nostatus") {
        // With trailers left false, ReadBody lets the last DATA frame end the stream.
        stream.answerBody = Unhex(arg);
    }
    nghttp2_submit_response(connection.session, streamId, headers.data(), headers.size(), &provider);
}

int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen, const uint8_t* value, size_t valuelen,
             uint8_t, void* user)
{
    Connection& connection = *static_cast<Connection*>(user);
    if (frame->hd.type == NGHTTP2_HEADERS && std::string(reinterpret_cast<const char*>(name), namelen) == ":path")
        connection.streams[frame->hd.stream_id].path.assign(reinterpret_cast<const char*>(value), valuelen);
    return 0;
}

// One DATA frame may arrive in several chunks, hence the append.
int OnData(nghttp2_session*, uint8_t, int32_t streamId, const uint8_t* data, size_t len, void* user)
{
    Connection& connection = *static_cast<Connection*>(user);
    connection.streams[streamId].body.append(reinterpret_cast<const char*>(data), len);
    return 0;
}

// END_STREAM sits on HEADERS when a request has no body and on DATA otherwise. nghttp2 calls this
// after the frame's chunks went to OnData, so Answer sees the full body.
int OnFrame(nghttp2_session*, const nghttp2_frame* frame, void* user)
{
    Connection& connection = *static_cast<Connection*>(user);
    if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
        Answer(connection, frame->hd.stream_id);
    return 0;
}

int OnClose(nghttp2_session*, int32_t streamId, uint32_t, void* user)
{
    static_cast<Connection*>(user)->streams.erase(streamId);
    return 0;
}

// False means the connection is unusable and the caller should close it. Each block from nghttp2
// stays valid until the next mem_send call, so it is written completely before asking for more.
bool Flush(Connection& connection)
{
    for (;;) {
        const uint8_t* data = nullptr;
        const ssize_t n = nghttp2_session_mem_send(connection.session, &data);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(connection.fd, data + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

std::unique_ptr<Connection> Open(int fd)
{
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, OnHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, OnData);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, OnFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, OnClose);
    nghttp2_session_server_new(&connection->session, callbacks, connection.get());
    // The session has its own copy of the callback table, so this one can go.
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
    // Only queued here; the Flush after Open sends it as the server's first frame, as HTTP/2
    // requires.
    nghttp2_submit_settings(connection->session, NGHTTP2_FLAG_NONE, settings, 1);
    return connection;
}

// Leaves a null pointer in the caller's slot instead of removing it, so the indexes in main's loop
// stay aligned.
void Close(std::unique_ptr<Connection>& connection)
{
    nghttp2_session_del(connection->session);
    ::close(connection->fd);
    connection.reset();
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        g_answers.emplace_back(argv[i]);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0, so the kernel picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        std::perror("grpc_route_server: listen");
        return 1;
    }
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    // Printed after listen, so a client may connect as soon as it reads the line.
    std::printf("PORT %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::vector<std::unique_ptr<Connection>> connections;
    for (;;) {
        // Rebuilt each round: entry 0 is the listener and entry i belongs to connections[i - 1]. A
        // client accepted in this round is appended beyond these entries and first polled in the
        // next.
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto& c : connections)
            fds.push_back({c->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                connections.push_back(Open(fd));
                Flush(*connections.back());
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            std::unique_ptr<Connection>& connection = connections[i - 1];
            uint8_t buffer[16384];
            const ssize_t n = ::read(connection->fd, buffer, sizeof buffer);
            // The order matters: n is checked before the cast to size_t, and the session must take
            // in the bytes before Flush can send the answers they cause.
            if (n <= 0 || nghttp2_session_mem_recv(connection->session, buffer, size_t(n)) < 0 || !Flush(*connection))
                Close(connection);
        }
        // Closed slots are removed after the loop, once no index depends on them.
        std::erase_if(connections, [](const std::unique_ptr<Connection>& c) { return !c; });
    }
}
