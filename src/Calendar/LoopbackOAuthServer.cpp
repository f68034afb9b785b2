/*
 * Runs a loopback HTTP listener whose thread waits for a browser redirect carrying a code. start()
 * opens the socket and the wake descriptor before launching the thread, which loops in run() and
 * passes each accepted connection to serve(). serve() reads once, takes the request target and its
 * query items apart, writes a page and reports whether the loop may end. Both polls watch wakeFd_
 * and neither reads it, so one write from stop() stays visible to whichever poll comes next.
 */
#include "Calendar/LoopbackOAuthServer.h"

#include "Support/AppIdentity.h"

#include <QStringDecoder>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace {

constexpr int maxRequestBytes = 4096;

// The text of `bytes`, or absent when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the input count as an error; a stateful
    // decoder would hold it back for a next call that never comes.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent-decodes `value`; absent when a "%" is not followed by two hex digits or the bytes are
// not UTF-8. "+" stays "+".
std::optional<QString> percentDecoded(const QString& value)
{
    const QByteArray raw = value.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        // Both digits must lie inside the input: "%2" has size 2, so at i = 0 the test 2 >= 2
        // rejects it before raw[i + 2] is read.
        if (i + 2 >= raw.size()) {
            return std::nullopt;
        }
        const int high = hexValue(raw[i + 1]);
        const int low = hexValue(raw[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%2F" gives 2 * 16 + 15 = 47, the byte of "/". Bytes are collected first and decoded
        // together at the end, because one character may span several escapes.
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return strictUtf8(bytes);
}

// The query items of a request target: split at "&", each piece at its first "=", pieces without
// both a name and a value ignored, later names replacing earlier ones.
std::map<QString, QString> queryItems(const QString& target)
{
    std::map<QString, QString> items;
    const qsizetype question = target.indexOf(QLatin1Char('?'));
    if (question < 0) {
        return items;
    }
    const QString query = target.mid(question + 1);
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        // "=x" and "code=" are both dropped, so an empty code counts as no code at all. In "a=b=c"
        // the name is "a" and the value "b=c".
        if (equals <= 0 || equals == piece.size() - 1) {
            continue;
        }
        const QString name = piece.left(equals);
        const QString value = piece.mid(equals + 1);
        // A value with a broken escape is kept as it was sent instead of being lost. Names are not
        // decoded, so lookups match the raw spelling.
        items[name] = percentDecoded(value).value_or(value);
    }
    return items;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it the SIGPIPE
// could end the process.
void sendAll(int fd, const QByteArray& bytes)
{
    // One write call, as the browser expects nothing more; a short or failed write is left be.
    (void)::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

// Builds both pages from one template; `success` adds the return link and the script that follows
// it after 700 ms. The texts go into the markup unescaped, so they must already be valid HTML.
QByteArray page(const char* title, const char* heading, const char* paragraph, bool success)
{
    const QByteArray returnAddress = AppIdentity::bundleIdentifier().toUtf8() + "://calendar-connected";
    QByteArray html = "<!DOCTYPE html>\n"
                      "<html lang=\"en\">\n"
                      "<head>\n"
                      "<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      "<title>";
    html += title;
    html += "</title>\n"
            "<style>\n"
            "body { margin: 0; min-height: 100vh; display: grid; place-items: center; "
            "font-family: system-ui, -apple-system, \"Segoe UI\", sans-serif; background: #20272b; color: #f1f3f4; }\n"
            "main { text-align: center; max-width: 520px; padding: 48px 24px; }\n"
            "h1 { font-size: 32px; margin: 0 0 12px; }\n";
    html += success ? "p { color: #aeb6ba; font-size: 17px; line-height: 1.45; margin: 0 0 24px; }\n"
                      "a { display: inline-block; background: #ff8f2a; color: #ffffff; font-weight: bold; "
                      "text-decoration: none; padding: 12px 18px; border-radius: 8px; }\n"
                    : "p { color: #aeb6ba; font-size: 17px; line-height: 1.45; margin: 0; }\n";
    html += "</style>\n"
            "</head>\n"
            "<body>\n"
            "<main>\n"
            "<h1>";
    html += heading;
    html += "</h1>\n<p>";
    html += paragraph;
    html += "</p>\n";
    if (success) {
        html += "<a href=\"" + returnAddress + "\">Return to Vornt Saffel</a>\n";
    }
    html += "</main>\n";
    if (success) {
        html
            += "<script>setTimeout(function () { window.location.href = \"" + returnAddress + "\"; }, 700);</script>\n";
    }
    html += "</body>\n</html>\n";
    return html;
}

} // namespace

LoopbackOAuthServer::LoopbackOAuthServer(std::function<void(Callback)> onCode, std::chrono::milliseconds readTimeout)
    : onCode_(std::move(onCode))
    , readTimeout_(readTimeout)
{
}

LoopbackOAuthServer::~LoopbackOAuthServer()
{
    stop();
}

// The page is built on the first call and kept in a static, whose initialization C++ makes safe
// between threads.
QByteArray LoopbackOAuthServer::successPage()
{
    static const QByteArray html = page("Vornt Saffel Connected", "Ready to return to Vornt Saffel",
        "Google Calendar is connected. You can close this tab, or jump back to the app.", true);
    return html;
}

QByteArray LoopbackOAuthServer::errorPage()
{
    static const QByteArray html = page("Vornt Saffel Calendar Error", "Could not connect Calendar",
        "Please return to Vornt Saffel and try connecting Google Calendar again.", false);
    return html;
}

std::optional<std::uint16_t> LoopbackOAuthServer::start()
{
    // A second start() while a socket or an unjoined thread exists is refused, since assigning
    // over a joinable std::thread would terminate the program.
    if (serverSocket_ >= 0 || thread_.joinable()) {
        return std::nullopt;
    }
    serverSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (serverSocket_ < 0) {
        return std::nullopt;
    }
    // Undoes a half-finished start, so that serverSocket_ holds -1 again and stop() does not close
    // the same descriptor twice.
    const auto fail = [this]() -> std::optional<std::uint16_t> {
        ::close(serverSocket_);
        serverSocket_ = -1;
        return std::nullopt;
    };
    const int reuse = 1;
    ::setsockopt(serverSocket_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 asks the system for a free port; getsockname() below writes the chosen one back into
    // `address`, which is where the returned value comes from.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(serverSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return fail();
    }
    if (::listen(serverSocket_, 1) != 0) {
        return fail();
    }
    socklen_t length = sizeof address;
    if (::getsockname(serverSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return fail();
    }
    // Must exist before the thread starts, because run() polls it from its first pass.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        return fail();
    }
    thread_ = std::thread([this] { run(); });
    return ntohs(address.sin_port);
}

void LoopbackOAuthServer::stop()
{
    // Set before the wake-up, so a thread roused by it, or one just about to call onCode_, already
    // sees the flag.
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        (void)::write(wakeFd_, &one, sizeof one);
    }
    // The join comes before any close: the thread still polls both descriptors and itself closes
    // and resets serverSocket_. Closing them earlier could leave it polling a number the system
    // has since given to something else.
    if (thread_.joinable()) {
        thread_.join();
    }
    if (serverSocket_ >= 0) {
        ::close(serverSocket_);
        serverSocket_ = -1;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void LoopbackOAuthServer::run()
{
    while (!stopping_) {
        // There is no timeout here; the thread sleeps until a connection arrives or stop() writes
        // to wakeFd_.
        pollfd watched[2] = { { serverSocket_, POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Checked before accepting, so a stop wins over a connection that is already queued.
        if (watched[1].revents != 0) {
            break;
        }
        const int connection = ::accept4(serverSocket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // These errors concern one attempt, such as a client that hung up before it was
            // accepted, so the listener goes on; other errors end it.
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) {
                continue;
            }
            break;
        }
        const bool done = serve(connection);
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
        if (done) {
            break;
        }
    }
    // Served or given up: the port closes now, whether or not the owner still holds this object.
    ::close(serverSocket_);
    serverSocket_ = -1;
}

// The result tells run() whether to leave its loop: true for a stop, a code or an "error" item,
// false for anything else, including a read that timed out.
bool LoopbackOAuthServer::serve(int connection)
{
    QByteArray bytes;
    pollfd watched[2] = { { connection, POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
    int ready = 0;
    do {
        ready = ::poll(watched, 2, int(readTimeout_.count()));
    } while (ready < 0 && errno == EINTR);
    // A stop during the wait ends the listener without answering this connection.
    if (watched[1].revents != 0) {
        return true;
    }
    if (ready > 0) {
        bytes.resize(maxRequestBytes);
        const ssize_t count = ::recv(connection, bytes.data(), maxRequestBytes, 0);
        // recv() gives 0 for a closed peer and -1 for a failure. Both leave `bytes` empty, as a
        // timeout does, and an empty request leads to the error page.
        bytes.resize(count > 0 ? count : 0);
    }
    const QString request = strictUtf8(bytes).value_or(QString());
    const std::optional<QString> target = httpRequestTarget(request);
    const auto items = target ? queryItems(*target) : std::map<QString, QString>();

    std::optional<Callback> callback;
    // For "GET /?code=abc&state=x HTTP/1.1" the target is "/?code=abc&state=x", giving code "abc"
    // and state "x". Without a state item the state stays absent rather than empty, so the
    // receiver can tell the difference.
    if (const auto code = items.find(QStringLiteral("code")); code != items.end()) {
        const auto state = items.find(QStringLiteral("state"));
        callback = Callback { code->second, state == items.end() ? std::nullopt : std::optional(state->second) };
    }
    // The code alone decides the page: a query with both "code" and "error" gets the success page
    // and a callback.
    const QByteArray body = callback ? successPage() : errorPage();
    sendAll(connection,
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
    sendAll(connection, body);
    // stop() may have been called while the page was being written; the code is then dropped.
    if (callback && !stopping_) {
        onCode_(std::move(*callback));
    }
    // Moving out of *callback leaves the optional engaged, so has_value() still reports that a
    // code came.
    return callback.has_value() || items.contains(QStringLiteral("error"));
}

std::optional<QString> LoopbackOAuthServer::httpRequestTarget(const QString& request)
{
    QStringView rest(request);
    while (rest.startsWith(u"\r\n")) {
        rest = rest.mid(2);
    }
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype end = rest.indexOf(u"\r\n");
    // Without any CR LF the whole text counts as the first line, so a request cut short can still
    // yield a target.
    const QStringView line = end < 0 ? rest : rest.left(end);
    const QStringList parts = line.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "GET /?code=abc HTTP/1.1" splits into three parts and the second is the target. The method
    // is matched with its case, and the version is not checked.
    if (parts.size() >= 2 && parts[0] == QLatin1String("GET")) {
        return parts[1];
    }
    return std::nullopt;
}
