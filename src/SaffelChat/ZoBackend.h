#pragma once
#include "SaffelChat/SaffelChatBackend.h"

#include <QString>

// The Zo chat service as a chat backend: one POST of {"input", "model_name"} to `host` +
// "/zo/ask" with the key as a bearer token, answered by a JSON object whose string member
// "output" is the whole reply. Only status 200 counts as success; the reply is handed to
// `onChunk` once, in one piece. Every failure fails the future with a `SaffelChatBackendError`:
// no host or key (`notConfigured`, nothing sent), a host the key may not travel to (plain http to
// anything but loopback), any status but 200 ("HTTP <status>: <body>"), a reply of another shape
// (`invalidResponse`), or the platform's own transport or JSON error, passed through.
//
// `host` is used exactly as stored: the address is the plain text `host` + "/zo/ask", so a
// trailing slash gives "…//zo/ask" (Qt's HTTP stack then writes the request line with normalized
// path segments: "/zo/ask"). The key goes into the "Authorization" header and nowhere else: no
// error text carries it, and nothing here logs.
//
// An immutable value, made afresh for each use. `send` may be called from any thread; the request
// runs through the process's one network manager (NetworkAccess) on the main thread, which also
// calls `onChunk` and finishes the future. Each request is sent once, with a 120 s transfer
// time-out; redirects are not followed.
class ZoBackend : public SaffelChatBackend {
public:
    // The model every request names.
    static constexpr auto modelName = "vercel:moonshotai/kimi-k2.5";

    ZoBackend(QString host, QString apiKey);

    const QString& host() const { return host_; }
    const QString& apiKey() const { return apiKey_; }

    QFuture<void> send(
        const QString& prompt, const std::optional<QString>& screenContext, ChunkHandler onChunk) override;

private:
    // Whether the key may be sent to `address`: its scheme, read from the raw text before "://"
    // (so that no parser lower-cases it first), is exactly "https", or exactly "http" with the
    // host "localhost", "127.0.0.1" or "::1" in any letter case.
    static bool isAllowedCredentialDestination(const QString& address);

    QString host_;
    QString apiKey_;
};
