/*
 * Fetches a web page, turns its article into Markdown and writes it as a note in a dated folder
 * under "Reads" in the archive. The transfer runs on the main thread, where the reply's signal
 * handlers share one download record: its settled flag decides who may complete the promise, so
 * that this happens once. When the page has arrived whole, a pool thread decodes it, picks the
 * title, cuts out and rewrites the article and writes the file, and the outcome is posted back to
 * the main thread. Failures travel as exceptions inside the future, and errorDescription turns
 * them into text for the user.
 */
#include "Reader/ReaderCapture.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/AtomicFile.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/NetworkAccess.h"
#include "Support/Regex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace {

using CapturePromise = std::shared_ptr<QPromise<ReaderCapture::Result>>;
using CaptureOutcome = std::expected<ReaderCapture::Result, std::exception_ptr>;

// Stands in for NUL characters in a decoded page and for numeric references whose value is zero or
// does not fit in 32 bits.
constexpr char16_t readerReplacementCharacter = 0xFFFD;

// The named references and what they become, replaced in this order.
const std::pair<const char16_t*, const char16_t*> namedReferences[] = {
    { u"&amp;", u"&" },
    { u"&lt;", u"<" },
    { u"&gt;", u">" },
    { u"&quot;", u"\"" },
    { u"&apos;", u"'" },
    { u"&#39;", u"'" },
    { u"&nbsp;", u" " },
    { u"&mdash;", u"\u2014" },
    { u"&ndash;", u"\u2013" },
    { u"&hellip;", u"\u2026" },
    { u"&rsquo;", u"'" },
    { u"&lsquo;", u"'" },
    { u"&rdquo;", u"\"" },
    { u"&ldquo;", u"\"" },
    { u"&copy;", u"\u00a9" },
    { u"&reg;", u"\u00ae" },
    { u"&trade;", u"\u2122" },
};

QString replaceNamedReferences(QString text)
{
    // Each pair scans the whole text again, so a later pair also sees what earlier ones produced.
    // The position of an entry in the table is therefore part of the result.
    for (const auto& [reference, replacement] : namedReferences) {
        text.replace(QString::fromUtf16(reference), QString::fromUtf16(replacement));
    }
    return text;
}

// Schemes whose links would run code or reach local files when the note is opened.
bool isUnsafeLinkTarget(const QString& target)
{
    // The target is decoded first because a scheme can be spelled with references:
    // "java&#115;cript:x" starts with "javascript:" only once "&#115;" has become "s". The decoded
    // form serves the comparison alone; the caller writes the link with its target as it stood.
    QString cleaned = ReaderCapture::decodeEntities(target);
    // URL parsers drop tabs and line breaks anywhere in an address
    cleaned.remove(u'\t').remove(u'\n').remove(u'\r');
    // Trimming comes before the prefix test, because leading blanks would otherwise hide the
    // scheme from startsWith.
    cleaned = cleaned.trimmed();
    for (const auto* scheme : { u"javascript:", u"vbscript:", u"data:", u"file:" }) {
        if (cleaned.startsWith(QString::fromUtf16(scheme), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Every match of `pattern` in `text` replaced by what `replacement` makes of it.
template <class F> QString replaceMatches(const QString& text, const QRegularExpression& pattern, F replacement)
{
    QString result;
    // Everything before this offset has been dealt with. Each match appends the untouched stretch
    // since the last one and then its replacement, so positions always refer to the original text
    // and replacements are never scanned again.
    qsizetype copied = 0;
    bool replaced = false;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch found = matches.next();
        result += QStringView(text).mid(copied, found.capturedStart() - copied);
        result += replacement(found);
        copied = found.capturedEnd();
        replaced = true;
    }
    if (!replaced) {
        return text;
    }
    // The tail after the last match; without it the text would end at the last replacement.
    result += QStringView(text).mid(copied);
    return result;
}

// Every remaining tag removed: what replacing the pattern "<[^>]+>" by nothing does (from a "<"
// to the next ">", at least one character between them), in one scan instead of a match per tag.
QString removeRemainingTags(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    qsizetype open = text.indexOf(u'<');
    while (open >= 0) {
        // For "a<b>c", open is 1 and close is 3: "a" is copied, the scan goes on at 4, and the
        // tail "c" makes the result "ac".
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0) {
            break; // no tag can close after this point
        }
        if (close == open + 1) {
            open = text.indexOf(u'<', open + 1); // "<>" is no tag
            continue;
        }
        result += QStringView(text).mid(copied, open - copied);
        copied = close + 1;
        open = text.indexOf(u'<', copied);
    }
    // Still zero only when no tag was removed, because a removed tag ends at index 2 or later. The
    // text is then returned as it came.
    if (copied == 0) {
        return text;
    }
    result += QStringView(text).mid(copied);
    return result;
}

// Guards the replaceable clock, which now() may read on one thread while a test sets it on
// another. The function-local static is made at first use, so it does not depend on the order in
// which globals are set up.
QMutex& readerClockLock()
{
    static QMutex lock;
    return lock;
}

std::function<QDateTime()>& readerClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// Overrides for the two time-outs in milliseconds. Zero or less means that the class's own
// constant applies.
std::atomic<int> readerStalledTimeoutMs { 0 };
std::atomic<int> readerWholeTimeoutMs { 0 };

std::pair<int, int> readerTimeouts()
{
    const int stalled = readerStalledTimeoutMs.load();
    const int whole = readerWholeTimeoutMs.load();
    return { stalled > 0 ? stalled : ReaderCapture::transferTimeoutMs,
        whole > 0 ? whole : ReaderCapture::wholeFetchTimeoutMs };
}

// Chooses the free name and writes under one lock, so that captures running side by side never
// pick the same file.
QMutex& readerWriteLock()
{
    static QMutex lock;
    return lock;
}

// Wraps an error text from the system or the network that is shown to the user as it is. Refusals
// decided by the capture itself go through refused() and carry a ReaderCaptureError, which makes
// its own description.
std::exception_ptr passedOn(QString description)
{
    return std::make_exception_ptr(ReaderCapture::PassedOnError { std::move(description) });
}

std::exception_ptr refused(const ReaderCaptureError& error)
{
    return std::make_exception_ptr(error);
}

// Decoding, the rewrites and the write: everything after the page has arrived.
CaptureOutcome saveReaderArticle(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
    const QString& archiveRoot, const QDateTime& now, const std::stop_token& stop)
{
    const std::optional<QString> html = ReaderCapture::decodeHTML(body, contentType);
    if (!html) {
        return std::unexpected(refused(ReaderCaptureError::decodeFailed()));
    }
    // The host name serves as title when the page has none, and the fixed word covers an address
    // whose host is empty too.
    QString title = ReaderCapture::extractTitle(*html).value_or(url.host());
    if (title.isEmpty()) {
        title = QStringLiteral("Untitled");
    }
    const QString article = ReaderCapture::extractBody(*html);
    // A page whose article holds nothing but white space is refused here, before any folder is
    // made, so it leaves nothing on disk.
    if (article.trimmed().isEmpty()) {
        return std::unexpected(refused(ReaderCaptureError::noContent()));
    }

    MeetingTranscript transcript(title, now);
    transcript.setArticleBody(article);
    // This is the address that was asked for, after normalizeURL, and not the one a redirect may
    // have led to.
    transcript.sourceURL = url.toString(QUrl::FullyEncoded);
    const QByteArray text = MeetingMarkdownWriter::renderReaderMarkdown(transcript, article).toUtf8();

    const QString folder = ReaderCapture::dayFolder(archiveRoot, now);
    std::error_code error;
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is no error. The isDir check afterwards makes sure that the path really is a folder before a
    // file name is chosen in it.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error || !QFileInfo(folder).isDir()) {
        const QString reason = error ? QString::fromLocal8Bit(error.message()) : QStringLiteral("Not a directory");
        return std::unexpected(passedOn(QStringLiteral("Could not create the folder \"%1\": %2").arg(folder, reason)));
    }
    QMutexLocker locker(&readerWriteLock());
    // Asked again under the lock, since waiting for another capture's write can take a while. This
    // is the last point where a stop has an effect: once it is passed, the note is written and the
    // capture succeeds even if a stop arrives during the write.
    if (stop.stop_requested()) {
        return std::unexpected(refused(ReaderCaptureError::cancelled()));
    }
    const QString file
        = MeetingMarkdownWriter::deduplicatedFileURL(folder, ReaderCapture::baseName(title) + QStringLiteral(".md"));
    if (const auto written = AtomicFile::write(file, text); !written) {
        return std::unexpected(passedOn(QStringLiteral("Could not write \"%1\": %2").arg(file, written.error())));
    }
    return ReaderCapture::Result { file, title };
}

// Completes the promise with a result or an exception. It must run once for each capture, and
// finish() comes last because a finished future takes no further result.
void settleCapture(const CapturePromise& promise, CaptureOutcome outcome)
{
    if (outcome) {
        promise->addResult(std::move(*outcome));
    } else {
        promise->setException(outcome.error());
    }
    promise->finish();
}

// The page as it arrives: only a 200 answer's bytes are kept, and no more than a capture reads.
struct PageDownload {
    QByteArray body;
    // Set as soon as the outcome is decided or handed to the pool thread. From then on the reply's
    // handlers leave the promise alone.
    bool settled = false;
    // Why the capture aborted the transfer itself (a time-out, a stop), if it did.
    std::optional<ReaderCaptureError> ending;

    // False once the page has grown past the limit.
    bool append(QNetworkReply* reply)
    {
        // Reading comes before the status check so that the reply's limited buffer is emptied even
        // when the bytes are then dropped.
        const QByteArray chunk = reply->readAll();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() != 200) {
            return true; // a redirect's or an error page's body: the status decides
        }
        // Checked before the chunk is added, so the body never exceeds the limit; a page of
        // exactly the limit is accepted. The bytes held so far are released at once, as the
        // capture is going to be refused.
        if (body.size() + chunk.size() > ReaderCapture::maximumPageBytes) {
            body.clear();
            return false;
        }
        body += chunk;
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Capture

QFuture<ReaderCapture::Result> ReaderCapture::capture(
    const QString& urlString, const QString& archiveRoot, std::stop_token stop)
{
    MainThread::assertCurrent();
    // The promise is already started, so the early refusals below can settle it and hand back a
    // future that is finished on return.
    const CapturePromise promise = FutureCallback::startedPromise<Result>();
    QFuture<Result> future = promise->future();
    const std::optional<QUrl> url = normalizeURL(urlString);
    if (!url) {
        settleCapture(promise, std::unexpected(refused(ReaderCaptureError::invalidURL())));
        return future;
    }
    if (stop.stop_requested()) {
        settleCapture(promise, std::unexpected(refused(ReaderCaptureError::cancelled())));
        return future;
    }

    QNetworkRequest request(*url);
    request.setRawHeader("User-Agent", userAgent);
    // Redirects are followed, except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = NetworkAccess::shared().get(request);
    // Bounds what the reply holds unread. The readyRead handler empties it as data arrives, which
    // lets the transfer go on.
    reply->setReadBufferSize(1024 * 1024);
    auto download = std::make_shared<PageDownload>();

    // Qt's own transfer time-out ends a reply as "Operation canceled": the capture keeps its own
    // two clocks instead, so that it can say which one ran out.
    const auto [stalledMs, wholeMs] = readerTimeouts();
    // Both timers are children of the reply and are deleted with it. This one is restarted
    // whenever data arrives; the other runs once from the start, so a page that trickles in
    // steadily still ends.
    auto* stalledTimer = new QTimer(reply);
    stalledTimer->setSingleShot(true);
    stalledTimer->setInterval(stalledMs);
    auto* wholeTimer = new QTimer(reply);
    wholeTimer->setSingleShot(true);
    wholeTimer->setInterval(wholeMs);
    // The reason is stored before abort(), because aborting makes the reply emit finished() and
    // that handler reads it to settle the promise. The first reason wins: a stop that comes after
    // a time-out changes nothing.
    const auto endWith = [download, reply](ReaderCaptureError reason) {
        if (!download->settled && !download->ending) {
            download->ending = std::move(reason);
            reply->abort();
        }
    };
    // Milliseconds are rounded up to whole seconds for the message: 1500 gives (1500 + 999) / 1000
    // = 2, and 250 gives 1 instead of 0.
    QObject::connect(stalledTimer, &QTimer::timeout, reply,
        [endWith, stalledMs] { endWith(ReaderCaptureError::timedOut((stalledMs + 999) / 1000, true)); });
    QObject::connect(wholeTimer, &QTimer::timeout, reply,
        [endWith, wholeMs] { endWith(ReaderCaptureError::timedOut((wholeMs + 999) / 1000, false)); });
    stalledTimer->start();
    wholeTimer->start();
    // the stop may come from any thread: the abort is made on the reply's
    auto onStop = std::make_shared<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([reply = QPointer<QNetworkReply>(reply), endWith] {
            if (reply) {
                QMetaObject::invokeMethod(
                    reply, [endWith] { endWith(ReaderCaptureError::cancelled()); }, Qt::QueuedConnection);
            }
        }));

    // Unlike endWith, this settles the promise itself. The flag is set before abort(), so the
    // finished handler that follows only cleans up and does not settle a second time.
    const auto refuseTooLarge = [promise, download, reply] {
        download->settled = true;
        settleCapture(promise, std::unexpected(refused(ReaderCaptureError::tooLarge())));
        reply->abort();
    };
    // Arriving headers count as progress: start() on a running timer begins its interval anew.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, stalledTimer, qOverload<>(&QTimer::start));
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, download, refuseTooLarge, stalledTimer] {
        stalledTimer->start();
        if (download->settled) {
            reply->readAll();
            return;
        }
        if (!download->append(reply)) {
            refuseTooLarge();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
        [reply, download, promise, refuseTooLarge, url = *url, archiveRoot, stop, onStop, stalledTimer, wholeTimer] {
            // Deletion is deferred because the reply is still emitting this signal. It has to
            // stand before the early returns, so that every way out frees the reply and its
            // timers.
            reply->deleteLater();
            stalledTimer->stop();
            wholeTimer->stop();
            if (download->settled) {
                return;
            }
            // Comes before the status and error checks: an abort also leaves an error on the
            // reply, and that text would hide whether a time-out or a stop was the cause.
            if (download->ending) {
                download->settled = true;
                settleCapture(promise, std::unexpected(refused(*download->ending)));
                return;
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The status is judged before reply->error(), since Qt reports an answer such as 404
            // as an error too. This way the refusal carries the number instead of Qt's wording.
            if (status.isValid() && status.toInt() != 200) {
                download->settled = true;
                settleCapture(promise, std::unexpected(refused(ReaderCaptureError::fetchFailed(status.toInt()))));
                return;
            }
            if (reply->error() != QNetworkReply::NoError) {
                download->settled = true;
                settleCapture(promise, std::unexpected(passedOn(reply->errorString())));
                return;
            }
            // Takes the bytes that arrived after the last readyRead, so the size limit has to be
            // tested once more.
            if (!download->append(reply)) {
                refuseTooLarge();
                return;
            }
            download->settled = true;
            const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            // Decoding, the regular expressions and the write stay off the main thread. The time
            // is taken here, when the page has arrived, so waiting for a free pool thread cannot
            // move the note to another day's folder.
            BackgroundWork::pool()->start(
                [promise, url, archiveRoot, stop, contentType, body = std::move(download->body), savedAt = now()] {
                    CaptureOutcome outcome = saveReaderArticle(url, body, contentType, archiveRoot, savedAt, stop);
                    // The promise is settled on the main thread, as in the other endings.
                    MainThread::post([promise, outcome = std::move(outcome)]() mutable {
                        settleCapture(promise, std::move(outcome));
                    });
                });
        });
    return future;
}

QString ReaderCapture::errorDescription(const std::exception_ptr& error)
{
    try {
        // Rethrowing is the way to learn the type inside an exception_ptr. Anything that is not
        // one of the three caught types falls through to the fixed sentence at the end.
        std::rethrow_exception(error);
    } catch (const ReaderCaptureError& refusal) {
        return refusal.description();
    } catch (const PassedOnError& failure) {
        return failure.description;
    } catch (const std::exception& failure) {
        return QString::fromLocal8Bit(failure.what());
    } catch (...) {
    }
    return QStringLiteral("The page could not be saved.");
}

QDateTime ReaderCapture::now()
{
    // The lock is held while the clock function runs, so a clock set by a test must not call now()
    // or setClock() itself: the mutex is not recursive and would deadlock.
    QMutexLocker locker(&readerClockLock());
    return readerClock() ? readerClock()() : QDateTime::currentDateTimeUtc();
}

// An empty function brings back the system time.
void ReaderCapture::Testing::setClock(std::function<QDateTime()> clock)
{
    QMutexLocker locker(&readerClockLock());
    readerClock() = std::move(clock);
}

// Values are read when a capture starts, so a change does not reach one that is under way. Zero or
// less restores the default.
void ReaderCapture::Testing::setTimeouts(int stalledMs, int wholeMs)
{
    readerStalledTimeoutMs = stalledMs;
    readerWholeTimeoutMs = wholeMs;
}

// ---------------------------------------------------------------------------------------------
// Address, decoding, title

std::optional<QUrl> ReaderCapture::normalizeURL(const QString& urlString)
{
    const QString trimmed = urlString.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString lower = trimmed.toLower();
    const bool hasScheme = lower.startsWith(QStringLiteral("http://")) || lower.startsWith(QStringLiteral("https://"));
    const QUrl url(hasScheme ? trimmed : QStringLiteral("https://") + trimmed);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

// Gives the charset name in lower case, or an empty array when none is declared. The header wins
// over the page's own meta tag: "text/html; charset=ISO-8859-1" gives "iso-8859-1" whatever the
// page says.
QByteArray ReaderCapture::declaredCharset(const QByteArray& body, const QByteArray& contentType)
{
    static const QRegularExpression headerCharset = Regex::make(
        QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9._:-]+)"), QRegularExpression::CaseInsensitiveOption);
    if (const auto found = headerCharset.match(QString::fromLatin1(contentType)); found.hasMatch()) {
        return found.captured(1).toLower().toLatin1();
    }
    // what a browser's pre-scan finds: <meta charset="…"> or the http-equiv form's content
    static const QRegularExpression metaCharset
        = Regex::make(QStringLiteral("<meta\\b[^>]*?charset\\s*=\\s*[\"']?([A-Za-z0-9._:-]+)"),
            QRegularExpression::CaseInsensitiveOption);
    // The encoding is not known yet, so the bytes are read as Latin-1, which maps each byte to one
    // character and keeps the ASCII of the tags intact.
    if (const auto found = metaCharset.match(QString::fromLatin1(body.left(1024))); found.hasMatch()) {
        return found.captured(1).toLower().toLatin1();
    }
    return {};
}

// Tries the byte order mark, then the declared charset, then UTF-8, and at last Latin-1. The mark
// comes first because it is part of the data itself, while a declaration may not fit the bytes.
std::optional<QString> ReaderCapture::decodeHTML(const QByteArray& body, const QByteArray& contentType)
{
    QString text;
    bool decoded = false;
    std::optional<QStringConverter::Encoding> marked;
    if (body.startsWith("\xEF\xBB\xBF")) {
        marked = QStringConverter::Utf8;
    } else if (body.startsWith("\xFF\xFE")) {
        marked = QStringConverter::Utf16LE;
    } else if (body.startsWith("\xFE\xFF")) {
        marked = QStringConverter::Utf16BE;
    }
    if (marked) {
        QStringDecoder bom(*marked, QStringConverter::Flag::Stateless); // the mark itself is dropped
        text = bom.decode(body);
        decoded = true;
    }
    if (!decoded) {
        const QByteArray charset = declaredCharset(body, contentType);
        // Declared UTF-8 is left to the last step, which has a fallback for bytes that are not
        // valid UTF-8. A name that Qt has no decoder for ends up there as well.
        if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8") {
            QStringDecoder declared(charset.constData(), QStringConverter::Flag::Stateless);
            if (declared.isValid()) {
                text = declared.decode(body);
                decoded = true;
            }
        }
    }
    if (!decoded) {
        QStringDecoder utf8(
            QStringDecoder::Utf8, QStringConverter::Flag::Stateless); // a cut sequence at the end is an error
        text = utf8.decode(body);
        // A Latin-1 page without a declaration lands here: the single byte E9 at the end of "café"
        // is an incomplete UTF-8 sequence, so the whole body is decoded again as Latin-1, which
        // has a character for every byte.
        if (utf8.hasError()) {
            text = QString::fromLatin1(body);
        }
    }
    // a page never puts NUL characters into a note
    text.replace(QChar(u'\0'), QChar(readerReplacementCharacter));
    return text;
}

// Prefers the title a page gives for sharing and falls back to its title element. Both patterns
// ask for at least one character, so an empty element counts as absent and the caller uses the
// host name.
std::optional<QString> ReaderCapture::extractTitle(const QString& html)
{
    std::optional<QString> title
        = match(html, QStringLiteral("<meta[^>]+property=[\"']og:title[\"'][^>]+content=[\"']([^\"']+)"));
    if (!title) {
        title = match(html, QStringLiteral("<title[^>]*>([^<]+)</title>"));
    }
    if (!title) {
        return std::nullopt;
    }
    return decodeEntities(*title);
}

// Returns the first capture group, so the pattern must have one. No match gives nullopt, which
// differs from an empty capture.
std::optional<QString> ReaderCapture::match(const QString& text, const QString& pattern)
{
    const QRegularExpressionMatch found = Regex::make(pattern, QRegularExpression::CaseInsensitiveOption).match(text);
    if (!found.hasMatch()) {
        return std::nullopt;
    }
    return found.captured(1);
}

// ---------------------------------------------------------------------------------------------
// Entities

QString ReaderCapture::decodeEntities(const QString& text)
{
    // Three passes, each working on the result of the one before: named references, then decimal
    // ones, then hexadecimal ones.
    QString decoded = replaceNamedReferences(text);
    decoded = replaceNumericEntities(decoded, false);
    return replaceNumericEntities(decoded, true);
}

// Each reference is replaced where it stands in the original text; the result is the same as
// replacing them from the last to the first, in one pass.
QString ReaderCapture::replaceNumericEntities(const QString& text, bool hex)
{
    const QRegularExpression pattern
        = Regex::make(hex ? QStringLiteral("&#x([0-9A-Fa-f]+);") : QStringLiteral("&#([0-9]+);"));
    return replaceMatches(text, pattern, [hex](const QRegularExpressionMatch& found) -> QString {
        bool fits = false;
        const uint value = found.capturedView(1).toUInt(&fits, hex ? 16 : 10);
        // Zero and values too large for 32 bits, such as "&#4294967296;", become the replacement
        // character. Values that fit but are no Unicode scalar, such as "&#1114112;" (0x110000) or
        // the surrogate "&#xD800;", stay in the text as written.
        if (!fits || value == 0) {
            return QString(QChar(readerReplacementCharacter));
        }
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return found.captured(0);
        }
        const char32_t scalar = value;
        // Built from UCS-4 because a scalar above 0xFFFF, such as "&#x1F600;", takes two QChars.
        return QString::fromUcs4(&scalar, 1);
    });
}

// ---------------------------------------------------------------------------------------------
// Article

QString ReaderCapture::extractBody(const QString& html)
{
    QString cleaned = html;
    // Whole blocks go before the article is looked for, so a menu inside the article vanishes too,
    // and a closing tag quoted in a script cannot end the match early.
    for (const auto* tag : { u"script", u"style", u"noscript", u"nav", u"header", u"footer", u"aside" }) {
        cleaned = removeBlocks(cleaned, QString::fromUtf16(tag));
    }
    cleaned.replace(Regex::make(QStringLiteral("<!--[\\s\\S]*?-->")), QString());
    // The narrowest container is tried first; a page without article, main or body is taken whole.
    std::optional<QString> content = firstMatchInner(cleaned, { QStringLiteral("article"), QStringLiteral("main") });
    if (!content) {
        content = firstMatchInner(cleaned, { QStringLiteral("body") });
    }
    QString part = content ? std::move(*content) : std::move(cleaned);
    const QRegularExpressionMatch heading
        = Regex::make(QStringLiteral("<h1\\b"), QRegularExpression::CaseInsensitiveOption).match(part);
    // Whatever stands before the first main heading is dropped. Without such a heading the part
    // stays complete.
    if (heading.hasMatch()) {
        part.remove(0, heading.capturedStart());
    }
    return htmlToMarkdown(part);
}

QString ReaderCapture::removeBlocks(const QString& html, const QString& tag)
{
    QString text = html;
    // The lazy match ends each block at its first closing tag; a block that is never closed is
    // left in place. The word boundary keeps "nav" from matching "<navigation>".
    text.replace(Regex::make(u'<' + tag + QStringLiteral("\\b[^>]*>[\\s\\S]*?</") + tag + u'>'), QString());
    return text;
}

std::optional<QString> ReaderCapture::firstMatchInner(const QString& html, const QStringList& tags)
{
    // The order of the list decides, not the position in the page: with "article" listed first, an
    // article wins over a main element that begins earlier.
    for (const QString& tag : tags) {
        const QRegularExpressionMatch found
            = Regex::make(u'<' + tag + QStringLiteral("\\b[^>]*>([\\s\\S]*?)</") + tag + u'>',
                QRegularExpression::CaseInsensitiveOption)
                  .match(html);
        if (found.hasMatch()) {
            return found.captured(1);
        }
    }
    return std::nullopt;
}

// The order of the steps matters. Tags with a Markdown form are rewritten first, then the other
// tags are removed, and references are decoded after that, so "&lt;div&gt;" in the prose survives
// as "<div>" instead of being removed as a tag. White space comes last because the earlier steps
// add blank lines and spaces.
QString ReaderCapture::htmlToMarkdown(const QString& html)
{
    QString text = html;
    const auto rewrite = [&text](const QString& pattern, const QString& replacement) {
        text.replace(Regex::make(pattern), replacement);
    };
    for (int level = 1; level <= 6; ++level) {
        const QString n = QString::number(level);
        // For level 2, "<h2 class='x'>Plan</h2>" becomes "## Plan" with a blank line on either
        // side; "\1" puts back the text between the tags.
        rewrite(QStringLiteral("<h") + n + QStringLiteral("\\b[^>]*>([\\s\\S]*?)</h") + n + u'>',
            QStringLiteral("\n\n") + QString(level, u'#') + QStringLiteral(" \\1\n\n"));
    }
    // Only the closing tag makes the paragraph break; the opening one is taken out with the
    // remaining tags.
    text.replace(QStringLiteral("</p>"), QStringLiteral("\n\n"), Qt::CaseInsensitive);
    rewrite(QStringLiteral("<br\\s*/?>"), QStringLiteral("\n"));
    rewrite(QStringLiteral("<li\\b[^>]*>"), QStringLiteral("\n- "));
    text.replace(QStringLiteral("</li>"), QString(), Qt::CaseInsensitive);
    rewrite(QStringLiteral("<blockquote\\b[^>]*>"), QStringLiteral("\n\n> "));
    text.replace(QStringLiteral("</blockquote>"), QStringLiteral("\n\n"), Qt::CaseInsensitive);
    // The word boundary after the short names is needed: without it "<b" would also match
    // "<body>", and in the next pair "<i" would match "<img>".
    rewrite(QStringLiteral("<(strong|b)\\b[^>]*>"), QStringLiteral("**"));
    rewrite(QStringLiteral("</(strong|b)>"), QStringLiteral("**"));
    rewrite(QStringLiteral("<(em|i)\\b[^>]*>"), QStringLiteral("*"));
    rewrite(QStringLiteral("</(em|i)>"), QStringLiteral("*"));
    rewrite(QStringLiteral("<code\\b[^>]*>"), QStringLiteral("`"));
    text.replace(QStringLiteral("</code>"), QStringLiteral("`"), Qt::CaseInsensitive);
    // A link keeps its target as written (relative ones stay relative), except one that would
    // run code or open a local file: that keeps only its label.
    text = replaceMatches(text, Regex::make(QStringLiteral("<a\\b[^>]*href=[\"']([^\"']+)[\"'][^>]*>([\\s\\S]*?)</a>")),
        [](const QRegularExpressionMatch& link) -> QString {
            if (isUnsafeLinkTarget(link.captured(1))) {
                return link.captured(2);
            }
            return u'[' + link.captured(2) + QStringLiteral("](") + link.captured(1) + u')';
        });
    text = removeRemainingTags(text);
    return collapseWhitespace(decodeEntities(text));
}

QString ReaderCapture::collapseWhitespace(const QString& text)
{
    QString collapsed = text;
    // every run of spaces and tabs becomes one space; a lone space is left alone, which gives the
    // same text with a fraction of the matches
    collapsed.replace(Regex::make(QStringLiteral("[ \\t]{2,}|\\t")), QStringLiteral(" "));
    // Has to run before the newline rule: in "a\n \n\nb" the blank on the second line splits the
    // run, and once it is gone the three newlines collapse to two.
    collapsed.replace(Regex::make(QStringLiteral("\\n[ \\t]+")), QStringLiteral("\n"));
    collapsed.replace(Regex::make(QStringLiteral("\\n{3,}")), QStringLiteral("\n\n"));
    return collapsed.trimmed();
}

// ---------------------------------------------------------------------------------------------
// Where the note goes

QString ReaderCapture::dayFolder(const QString& archiveRoot, const QDateTime& now)
{
    return QDir(QDir(archiveRoot).filePath(QStringLiteral("Reads")))
        .filePath(MeetingMarkdownWriter::dateFolderName(now));
}

QString ReaderCapture::baseName(const QString& title)
{
    // One letter, digit or combining mark is enough to make a slug from the title; a title such as
    // "!!!" gives "article". The loop goes over UCS-4 so that a letter stored as two QChars is
    // judged as one character. Equal names are told apart later by deduplicatedFileURL.
    for (const char32_t scalar : title.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar)) {
            return MeetingMarkdownWriter::slugify(title);
        }
    }
    return QStringLiteral("article");
}
