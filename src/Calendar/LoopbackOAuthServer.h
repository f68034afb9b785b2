#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

// The browser's way back from Google's consent page: a small HTTP/1.1 listener on 127.0.0.1 at a
// port the system picks. It answers each connection with a short HTML page and hands the first
// authorization code (with its state) to `onCode`.
//
// Connections are served one at a time on the listener's own thread; each gets one read of at
// most 4096 bytes, bounded by `readTimeout`. A request whose query holds "code" or "error" is
// answered (the success page with a code, else the error page) and ends the listener. Anything
// else (the site icon, a browser's idle preconnection, a request without a query) gets the error
// page and the listener keeps waiting.
//
// `onCode` runs on the listener's thread, at most once, after the page was written; the receiver
// hops to its own thread. start() is called once, from the owner's thread. stop() and the
// destructor close the sockets and wait for the thread; neither may be called from `onCode`.
class LoopbackOAuthServer {
public:
    struct Callback {
        QString code; // never empty
        std::optional<QString> state;

        friend bool operator==(const Callback&, const Callback&) = default;
    };

    explicit LoopbackOAuthServer(
        std::function<void(Callback)> onCode, std::chrono::milliseconds readTimeout = std::chrono::seconds(5));
    ~LoopbackOAuthServer();
    LoopbackOAuthServer(const LoopbackOAuthServer&) = delete;
    LoopbackOAuthServer& operator=(const LoopbackOAuthServer&) = delete;

    // Opens the listener; the bound port, or absent when the socket cannot be made, bound or
    // listened on.
    std::optional<std::uint16_t> start();
    // Closes the listener (and a connection being read); no callback comes after it returns.
    void stop();

    // The request target of a GET request line ("/?code=…"), or absent: the first line is the
    // text before the first CR LF (leading empty lines skipped), split at spaces.
    static std::optional<QString> httpRequestTarget(const QString& request);

    // The two pages, as sent.
    static QByteArray successPage();
    static QByteArray errorPage();

private:
    void run();
    // Serves one accepted connection; true when the listener is done.
    bool serve(int connection);

    std::function<void(Callback)> onCode_;
    std::chrono::milliseconds readTimeout_;
    int serverSocket_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_ { false };
    std::thread thread_;
};
