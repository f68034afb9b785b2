#pragma once
#include "Reader/ReaderCaptureError.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

// Saves a web article as a reader note of the archive. A capture fetches the page once (one GET
// with a fixed desktop-browser User-Agent, redirects followed, 30 s without data ends it, and so
// does a page not whole after 60 s, at most `maximumPageBytes` read), decodes it (its byte-order
// mark, else the charset its Content-Type or a meta tag declares, else UTF-8, else Latin-1),
// picks the title and the part of the
// page that holds the article, turns that HTML into markdown with a fixed sequence of regular-
// expression rewrites and writes the note into "Reads/<yyyy-MM-dd>/" of the archive folder,
// named by the title's slug and never over an existing file. Nothing is written unless the page
// gave article text.
//
// The pure text steps are public for the tests and the benchmark; they run on any thread and
// keep no state. Patterns: block removal and the markdown rewrites are case-sensitive (upper-case
// tags stay as text), the title and inner-content patterns ignore case, the literal rewrites
// ignore case, the named references are replaced case-sensitively, one table row after the other.
//
// Threads: `capture` is called on the main thread (it sends through `NetworkAccess::shared()`);
// decoding, the rewrites and the write run on the app's background pool, and the future finishes on
// the main thread. Captures may run side by side: the choice of a free file name and the write
// happen under one lock, so two captures never pick the same name. A stop requested on the
// capture's token aborts the transfer, or keeps the note from being written if the page has
// arrived; the future then fails with `ReaderCaptureError::cancelled`.
struct ReaderCapture {
    struct Result {
        QString fileURL; // the path of the note written
        QString title;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // A transfer or file-system failure, with the platform's description shown as it stands.
    struct PassedOnError {
        QString description;
    };

    // The most page bytes a capture reads; a larger page fails with `ReaderCaptureError::tooLarge`.
    static constexpr qint64 maximumPageBytes = 10 * 1024 * 1024;
    // Without a byte for this long a transfer ends, and a page not whole after the second ends too.
    static constexpr int transferTimeoutMs = 30'000;
    static constexpr int wholeFetchTimeoutMs = 60'000;
    static constexpr char userAgent[] = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, "
                                        "like Gecko) Version/17.0 Safari/605.1.15";

    // Fetches `urlString` (as typed) and saves its article under `archiveRoot`. The future gives
    // the result, or fails with a `ReaderCaptureError` or a `PassedOnError`. Main thread.
    static QFuture<Result> capture(const QString& urlString, const QString& archiveRoot, std::stop_token stop = {});

    // The text the user sees for a failed capture's exception: the description of a
    // `ReaderCaptureError` or `PassedOnError`, a standard exception's message, else a generic line.
    static QString errorDescription(const std::exception_ptr& error);

    // The steps of a capture, in the order it takes them.

    // Trimmed; empty: none. Without "http://" or "https://" in front (any case), "https://" is
    // put before it. Text the URL parser refuses: none.
    static std::optional<QUrl> normalizeURL(const QString& urlString);
    // A byte-order mark (UTF-8, UTF-16) decides; else a charset other than UTF-8 that
    // `contentType` (the Content-Type header) or, failing that, a meta tag within the first
    // 1024 bytes declares, when it is one the system knows; else strict UTF-8, else Latin-1.
    // NUL characters become U+FFFD.
    static std::optional<QString> decodeHTML(const QByteArray& body, const QByteArray& contentType = {});
    // The charset a Content-Type value or the page's first 1024 bytes declare, lower-cased; empty: none.
    static QByteArray declaredCharset(const QByteArray& body, const QByteArray& contentType);
    // og:title (property before content), else the title element; entities decoded, not trimmed.
    static std::optional<QString> extractTitle(const QString& html);
    // The first capture group of the first match of `pattern`, compiled case-insensitively.
    static std::optional<QString> match(const QString& text, const QString& pattern);
    // Named references (one table row after the other, each a single pass), then decimal, then
    // hexadecimal references ("&#x…;" with a lower-case x only).
    static QString decodeEntities(const QString& text);
    // Every reference of the form "&#<digits>;" (or "&#x<hex digits>;") becomes its character;
    // a surrogate or a value above U+10FFFF stays as written; zero or a number that does not fit
    // 32 bits becomes U+FFFD.
    static QString replaceNumericEntities(const QString& text, bool hex);
    // The article's markdown: scripts, styles, navigation and comments removed, the first
    // article or main element (else the body, else everything) from its first h1 on.
    static QString extractBody(const QString& html);
    static QString removeBlocks(const QString& html, const QString& tag);
    // The inner HTML of the first element of the first tag that has one; none when no tag has.
    static std::optional<QString> firstMatchInner(const QString& html, const QStringList& tags);
    static QString htmlToMarkdown(const QString& html);
    static QString collapseWhitespace(const QString& text);
    // Where the note of a capture at `now` goes, before its name is made free:
    // "<archiveRoot>/Reads/<yyyy-MM-dd>".
    static QString dayFolder(const QString& archiveRoot, const QDateTime& now);
    // The slug of the title, or "article" when the title has no letter, mark or digit.
    static QString baseName(const QString& title);

    // Seams for tests.
    struct Testing {
        // The clock that stamps a capture ("the moment of saving"); none restores the system's.
        static void setClock(std::function<QDateTime()> clock);
        // The time without data and the time for the whole page after which a transfer ends;
        // zero restores `transferTimeoutMs` and `wholeFetchTimeoutMs`.
        static void setTimeouts(int stalledMs, int wholeMs);
    };

private:
    static QDateTime now();
};
