/*
 * Imports the notes of a Granola account into Markdown files below an archive folder, and keeps
 * the API key for it. fetchTranscripts starts a Run, which pages through the listing and then
 * takes the notes one by one: find the file, fetch the detail, build the text, write it. A Run has
 * no loop over this; each step starts the next from a callback that holds a shared pointer to the
 * Run. File work goes to the background pool and comes back to the main thread, where the counters
 * and the importer's state are changed. running_ admits one run at a time.
 */
#include "Meeting/GranolaImporter.h"

#include "Platform/KeychainHelper.h"
#include "Support/BackgroundWork.h"
#include "Support/GuardedFileWrite.h"
#include "Support/HttpAnswer.h"
#include "Support/MainThread.h"
#include "Support/NetworkAccess.h"
#include "Support/SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>

#include <functional>

// Named (not in the anonymous namespace): the run's callbacks carry it, and the run's class has
// external linkage.
namespace GranolaImportFiles {

// What is found at a note's place in the archive.
struct GranolaTarget {
    QString path;
    bool existed = false;
    // Unset when the place is free, and also when the file could not be read as text; skipReason
    // is set in that second case.
    std::optional<QString> existingText;
    // What the file held when it was read: the note is written only over that.
    FileVersion version;
    // Set when the note must not be written there (the reason, for the log).
    std::optional<QString> skipReason;
};

} // namespace GranolaImportFiles

using GranolaImportFiles::GranolaTarget;

namespace {

const QString granolaKeyAccount = QStringLiteral("granolaApiKey");
constexpr int granolaTransferTimeoutMilliseconds = 60'000;
// Bounds a listing whose cursors never end. With 100 notes asked for per page, this allows for
// 100,000 notes.
constexpr int granolaMaximumPages = 1000;

std::optional<bool>& granolaInstalledOverride()
{
    static std::optional<bool> value;
    return value;
}

// An optional string of the first of `keys` whose value is a string, even an empty one.
std::optional<QString> granolaFirstString(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (value.isString()) {
            return value.toString();
        }
    }
    return std::nullopt;
}

std::optional<QJsonObject> granolaJsonObject(const HttpAnswer& answer)
{
    // Only status 200 with a JSON object as its body counts. Redirects, which get does not follow,
    // are turned down here, as are a 204 and a truncated body.
    if (answer.status != 200) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// "<folder>/<day>/<slug>.md", or "<slug>-2.md", "-3", … when a file of that name holds another
// Granola note: the first name that is free or holds no other note's id.
GranolaTarget findGranolaTarget(const QString& folder, const QString& day, const QString& slug, const QString& id)
{
    const QDir dayDir(QDir(folder).filePath(day));
    // If "standup.md" holds note A, note B moves on to "standup-2.md"; when that is missing, it is
    // returned with existed still false. The first free name ends the loop at the latest.
    for (int number = 1;; ++number) {
        GranolaTarget target;
        const QString name = number == 1 ? slug : QStringLiteral("%1-%2").arg(slug).arg(number);
        target.path = dayDir.filePath(name + QStringLiteral(".md"));
        if (!QFileInfo::exists(target.path)) {
            return target;
        }
        target.existed = true;
        QFile file(target.path);
        if (!file.open(QIODevice::ReadOnly)) {
            // Ends the search instead of trying the next number, which could give the same note a
            // second file.
            target.skipReason = file.errorString();
            return target;
        }
        const QByteArray bytes = file.readAll();
        target.version = FileVersion::of(bytes);
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder(bytes);
        if (decoder.hasError()) {
            // Bytes that cannot be decoded would be lost when the text is written back, so the
            // file is left alone.
            target.skipReason = QStringLiteral("it is not UTF-8 text.");
            return target;
        }
        const auto storedId = GranolaImporter::frontmatterGranolaId(text);
        if (storedId && *storedId != id) {
            continue;
        }
        target.existingText = std::move(text);
        return target;
    }
}

bool isCompleteGranolaNote(const QString& text)
{
    // Together with hasGranolaEnrichment this settles what a run does with an existing file: a
    // complete and enriched one is skipped, one that is only complete is merged, and another is
    // rebuilt.
    return GranolaImporter::hasRealTranscriptSection(text) && text.contains(QStringLiteral("## Summary"));
}

} // namespace

// One import run: the listing, then each note in turn. Lives in the callbacks that carry it on;
// everything but file work and waits for the network happens on the main thread.
class GranolaImporter::Run : public std::enable_shared_from_this<GranolaImporter::Run> {
public:
    // Copies what the run needs from the importer, so that it can go on after the importer is
    // destroyed.
    Run(GranolaImporter& importer, QString apiKey, QString folder)
        : importer_(&importer)
        , baseAddress_(importer.baseAddress_)
        , waitMilliseconds_(importer.waitMilliseconds_)
        , logger_(importer.logger_)
        , apiKey_(std::move(apiKey))
        , folder_(std::move(folder))
    {
    }

    QFuture<ImportCounts> start()
    {
        // The Run has to be owned by a shared_ptr before this is called, because its callbacks are
        // made with shared_from_this.
        promise_.start();
        QFuture<ImportCounts> future = promise_.future();
        setState(ImportState::fetchingNotes(0, 0));
        requestPage();
        return future;
    }

private:
    void setState(const ImportState& state)
    {
        if (importer_) {
            importer_->setState(state);
        }
    }

    void log(const QString& line) const
    {
        if (logger_) {
            logger_(DebugLogCategory::model, line);
        }
    }

    // The single exit of a run, to be reached once. running_ is cleared before the promise
    // finishes, so code waiting on the future can start another run at once.
    void finish(const ImportCounts& counts, const ImportState& state)
    {
        setState(state);
        // Checked again after setState, since a slot on stateChanged could have deleted the
        // importer.
        if (importer_) {
            importer_->running_ = false;
        }
        promise_.addResult(counts);
        promise_.finish();
    }

    // Runs `next` on the main thread after the pause between requests.
    void wait(std::function<void()> next)
    {
        QTimer::singleShot(waitMilliseconds_, QCoreApplication::instance(), std::move(next));
    }

    void get(const QUrl& url, std::function<void(HttpAnswer)> done)
    {
        QNetworkRequest request(url);
        request.setTransferTimeout(granolaTransferTimeoutMilliseconds);
        // Sent once: a redirect is an answer like any other, and the key goes nowhere else.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Where the key is withheld the request still goes out, just without it.
        if (NetworkAccess::allowsCredentials(url)) {
            request.setRawHeader("Authorization", QByteArray("Bearer ") + apiKey_.toUtf8());
        } else {
            log(QStringLiteral("Granola import: the API key is not sent to %1 (not https).").arg(url.host()));
        }
        HttpAnswer::whenFinished(NetworkAccess::shared().get(request), std::move(done));
    }

    // --- Listing -------------------------------------------------------------------------------

    void requestPage()
    {
        QString text = baseAddress_ + QStringLiteral("/v1/notes?limit=100");
        if (cursor_) {
            // A cursor may hold characters such as & or +, which would otherwise change the query.
            text += QStringLiteral("&cursor=") + QString::fromLatin1(QUrl::toPercentEncoding(*cursor_));
        }
        // StrictMode refuses malformed text instead of repairing it. The scheme is checked
        // separately, since a relative address is valid to QUrl.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            handleNotes();
            return;
        }
        // The first request has no cursor and is noted as an empty one, so a page handing back an
        // empty cursor ends the listing too.
        sentCursors_.insert(cursor_.value_or(QString()));
        ++pages_;
        get(url, [self = shared_from_this()](HttpAnswer answer) { self->pageAnswered(answer); });
    }

    void pageAnswered(const HttpAnswer& answer)
    {
        // No status means that no HTTP answer came at all. Either failure below ends the run with
        // zero counts, even after earlier pages succeeded; nothing has been written by then.
        if (!answer.status) {
            finish({}, ImportState::error(QStringLiteral("Network error: ") + answer.failure.value_or(QString())));
            return;
        }
        const auto page = granolaJsonObject(answer);
        // A body that is not a JSON object ends here too, so the message can read "HTTP 200".
        if (!page) {
            finish({},
                ImportState::error(
                    QStringLiteral("Failed to fetch notes from Granola API (HTTP %1).").arg(*answer.status)));
            return;
        }
        QJsonValue notes = page->value(QStringLiteral("notes"));
        if (!notes.isArray()) {
            notes = page->value(QStringLiteral("data"));
        }
        for (const QJsonValue& note : notes.toArray()) {
            if (note.isObject()) {
                notes_.append(note.toObject());
            }
        }
        const QJsonValue next = page->value(QStringLiteral("cursor"));
        const bool hasMore = page->value(QStringLiteral("hasMore")).toBool(false);
        // Goes on only if the page says there is more and gives a cursor not sent before; a
        // repeated cursor would fetch the same pages in a circle.
        if (!hasMore || !next.isString() || sentCursors_.contains(next.toString())) {
            handleNotes();
            return;
        }
        // Reaching the limit is not an error: the notes listed so far are still imported.
        if (pages_ >= granolaMaximumPages) {
            log(QStringLiteral("Granola import: stopped listing after %1 pages.").arg(granolaMaximumPages));
            handleNotes();
            return;
        }
        cursor_ = next.toString();
        wait([self = shared_from_this()] { self->requestPage(); });
    }

    // --- Notes ---------------------------------------------------------------------------------

    void handleNotes()
    {
        index_ = 0;
        handleNextNote();
    }

    void handleNextNote()
    {
        // Notes are handled strictly one after another. Each way out of a note has to lead back to
        // this method, or the run would never finish its promise.
        if (index_ >= notes_.size()) {
            // Only a run in which each attempted write failed ends as an error. Two failures out
            // of three still give done, with the failures in the log, and so does a run that had
            // nothing to write.
            if (writesAttempted_ > 0 && writesFailed_ == writesAttempted_) {
                finish(counts_,
                    ImportState::error(QStringLiteral("Could not write to the archive folder: ") + lastWriteError_));
            } else {
                finish(counts_, ImportState::done(counts_.imported, counts_.transcripts, counts_.enriched));
            }
            return;
        }
        const QJsonObject note = notes_.at(index_);
        // Advanced before this note can be skipped, so that it is not taken again. The progress
        // therefore counts from 1: the first of five shows as 1 of 5.
        ++index_;
        setState(ImportState::fetchingNotes(int(index_), int(notes_.size())));

        // Percent-encoding leaves dots as they are, so "." and ".." would act as path steps in the
        // address that targetFound builds.
        const QJsonValue idValue = note.value(QStringLiteral("id"));
        const QString id = idValue.toString();
        // A note without a usable id (none, or a path step of its own) is passed over.
        if (!idValue.isString() || id == QStringLiteral(".") || id == QStringLiteral("..")) {
            handleNextNote();
            return;
        }
        const QJsonValue titleValue = note.value(QStringLiteral("title"));
        const QString title = titleValue.isString() ? titleValue.toString() : QStringLiteral("Untitled");
        const QString createdAt = note.value(QStringLiteral("created_at")).toString();
        const QString day = dateFolder(createdAt);
        const QString slug = slugify(title);

        // Reading files could block the main thread, so the search runs in the pool on copies, and
        // its result is posted back before the run's fields are touched.
        BackgroundWork::pool()->start(
            [self = shared_from_this(), folder = folder_, day, slug, id, title, createdAt, note] {
                GranolaTarget target = findGranolaTarget(folder, day, slug, id);
                MainThread::post([self, target = std::move(target), id, title, createdAt, note] {
                    self->targetFound(target, id, title, createdAt, note);
                });
            });
    }

    void targetFound(const GranolaTarget& target, const QString& id, const QString& title, const QString& createdAt,
        const QJsonObject& listNote)
    {
        if (target.skipReason) {
            log(QStringLiteral("Granola import: skipped %1: %2").arg(target.path, *target.skipReason));
            handleNextNote();
            return;
        }
        // Such a note already has what a run would add, so even the detail request is saved.
        if (target.existingText && isCompleteGranolaNote(*target.existingText)
            && hasGranolaEnrichment(*target.existingText)) {
            handleNextNote();
            return;
        }
        const QUrl url(baseAddress_ + QStringLiteral("/v1/notes/") + QString::fromLatin1(QUrl::toPercentEncoding(id))
                + QStringLiteral("?include=transcript"),
            QUrl::StrictMode);
        if (!url.isValid()) {
            handleNextNote();
            return;
        }
        get(url, [self = shared_from_this(), target, id, title, createdAt, listNote](HttpAnswer answer) {
            const auto detail = granolaJsonObject(answer);
            if (!detail) {
                // A failed detail costs just this note, unlike a failed listing page. Nothing is
                // written for it, so a later run can ask again.
                self->wait([self] { self->handleNextNote(); });
                return;
            }
            self->detailAnswered(target, id, title, createdAt, listNote, *detail);
        });
    }

    void detailAnswered(const GranolaTarget& target, const QString& id, const QString& title, const QString& createdAt,
        const QJsonObject& listNote, const QJsonObject& detail)
    {
        const QString transcript = extractTranscript(detail.value(QStringLiteral("transcript")));
        const auto summary = granolaFirstString(detail, { "summary_markdown", "summary_text", "summary" });
        const auto notesText = granolaFirstString(detail, { "notes_markdown", "notes" });
        std::optional<QList<QJsonObject>> chapters;
        if (const QJsonValue value = detail.value(QStringLiteral("chapters")); value.isArray()) {
            QList<QJsonObject> objects;
            for (const QJsonValue& chapter : value.toArray()) {
                if (chapter.isObject()) {
                    objects.append(chapter.toObject());
                }
            }
            chapters = objects;
        }
        const bool hasChapters = chapters && !chapters->isEmpty();
        // With no content in the answer, no new file is made and an existing one stays as it is.
        if (transcript.isEmpty() && summary.value_or(QString()).isEmpty() && notesText.value_or(QString()).isEmpty()
            && !hasChapters) {
            wait([self = shared_from_this()] { self->handleNextNote(); });
            return;
        }

        // Lets a rebuilt note keep a section for which the answer has no text. Old chapters come
        // back as Markdown, since the file does not hold them as objects.
        const auto existingSection = [&](const char* header) -> std::optional<QString> {
            if (!target.existingText) {
                return std::nullopt;
            }
            return extractSectionBody(*target.existingText, QLatin1StringView(header));
        };
        const auto finalSummary = summary.value_or(QString()).isEmpty() ? existingSection("Summary") : summary;
        const auto finalNotes = notesText.value_or(QString()).isEmpty() ? existingSection("Notes") : notesText;
        const QString finalTranscript
            = !transcript.isEmpty() ? transcript : existingSection("Transcript").value_or(QString());
        const auto chaptersMarkdown = hasChapters ? std::nullopt : existingSection("Chapters");
        // extractAttendeeMetadata descends through "list_note" and "detail_note"; under other
        // names the people in them would be missed.
        const QJsonObject raw { { QStringLiteral("source"), QStringLiteral("public-api") },
            { QStringLiteral("list_note"), listNote }, { QStringLiteral("detail_note"), detail } };
        QString text = buildMarkdown(id, title, createdAt, finalSummary, finalNotes, chapters,
            detail.value(QStringLiteral("people")),
            finalTranscript.isEmpty() ? std::nullopt : std::optional(finalTranscript), chaptersMarkdown, raw);
        // A complete note keeps its own text and just gains the import data. Otherwise the built
        // text replaces the whole file, with old sections carried over where the answer had none.
        if (target.existingText && isCompleteGranolaNote(*target.existingText)) {
            text = mergeGranolaEnrichment(text, *target.existingText);
        }

        ++writesAttempted_;
        BackgroundWork::pool()->start(
            [self = shared_from_this(), path = target.path, text = std::move(text), existed = target.existed,
                version = target.version, withTranscript = !finalTranscript.isEmpty()] {
                // A note edited in another program since it was read is left as it is.
                const auto replaced = GuardedFileWrite::replace(path, text.toUtf8(), version);
                const std::expected<void, QString> written = replaced
                    ? std::expected<void, QString>()
                    : std::unexpected(GuardedFileWrite::describe(replaced.error()));
                // The counters belong to the main thread, so the outcome is posted there instead
                // of being counted here, and they need no lock.
                MainThread::post([self, path, written, existed, withTranscript] {
                    self->written(path, written, existed, withTranscript);
                });
            });
    }

    void written(const QString& path, const std::expected<void, QString>& result, bool existed, bool withTranscript)
    {
        if (!result) {
            ++writesFailed_;
            lastWriteError_ = result.error();
            log(QStringLiteral("Granola import: could not write %1: %2").arg(path, result.error()));
        } else {
            // The conditional yields the counter itself and not a copy, so ++ changes the right
            // one.
            ++(existed ? counts_.enriched : counts_.imported);
            if (withTranscript) {
                ++counts_.transcripts;
            }
        }
        wait([self = shared_from_this()] { self->handleNextNote(); });
    }

    // Turns null when the importer is destroyed; the run then stops reporting its state but still
    // finishes its promise.
    QPointer<GranolaImporter> importer_;
    const QString baseAddress_;
    const int waitMilliseconds_;
    const DebugLogger logger_;
    const QString apiKey_;
    const QString folder_;
    QPromise<ImportCounts> promise_;

    std::optional<QString> cursor_;
    QSet<QString> sentCursors_;
    int pages_ = 0;
    QList<QJsonObject> notes_;
    qsizetype index_ = 0;
    ImportCounts counts_;
    int writesAttempted_ = 0;
    int writesFailed_ = 0;
    QString lastWriteError_;
};

GranolaImporter::ImportState GranolaImporter::ImportState::fetchingNotes(int current, int total)
{
    ImportState state(Case::fetchingNotes);
    // The number slots are shared between the cases: current and total here, the three counts in
    // done.
    state.first_ = current;
    state.second_ = total;
    return state;
}

GranolaImporter::ImportState GranolaImporter::ImportState::done(int imported, int transcripts, int enriched)
{
    ImportState state(Case::done);
    state.first_ = imported;
    state.second_ = transcripts;
    state.third_ = enriched;
    return state;
}

GranolaImporter::ImportState GranolaImporter::ImportState::error(const QString& message)
{
    ImportState state(Case::error);
    state.message_ = message;
    return state;
}

GranolaImporter::GranolaImporter(QString baseAddress, int waitMilliseconds, DebugLogger logger, QObject* parent)
    : QObject(parent)
    , baseAddress_(std::move(baseAddress))
    , waitMilliseconds_(waitMilliseconds)
    , logger_(std::move(logger))
    , keyQueue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.granola-key")))
{
}

// Defined here, where SerialQueue is a complete type, as destroying keyQueue_ requires.
GranolaImporter::~GranolaImporter() = default;

void GranolaImporter::setState(const ImportState& state)
{
    MainThread::assertCurrent();
    // An equal state emits nothing. A new one is stored before the signal, so slots read the new
    // value.
    if (state_ == state) {
        return;
    }
    state_ = state;
    Q_EMIT stateChanged();
}

void GranolaImporter::setGranolaApiKey(const QString& key)
{
    MainThread::assertCurrent();
    if (granolaApiKey_ == key) {
        return;
    }
    granolaApiKey_ = key;
    // A key just read from the store is not written back to it. The lambda holds a copy of the key
    // and not the importer, so it touches no main-thread data from the queue.
    if (!isLoadingStoredKey_) {
        keyQueue_->async([key] { KeychainHelper::set(key, granolaKeyAccount, false); });
    }
    Q_EMIT granolaApiKeyChanged();
}

void GranolaImporter::loadStoredKeyIfNeeded()
{
    MainThread::assertCurrent();
    if (didLoadStoredKey_) {
        return;
    }
    // Set before the read starts, so a second call does not queue another. A read that finds
    // nothing is not repeated by this importer.
    didLoadStoredKey_ = true;
    keyQueue_->async([self = QPointer(this)] {
        const auto stored = KeychainHelper::get(granolaKeyAccount, false);
        MainThread::post(self, [stored](GranolaImporter& importer) {
            // A key typed while the keyring was asked wins.
            if (!stored || !importer.granolaApiKey_.isEmpty()) {
                return;
            }
            importer.isLoadingStoredKey_ = true;
            importer.setGranolaApiKey(*stored);
            importer.isLoadingStoredKey_ = false;
        });
    });
}

QFuture<GranolaImporter::ImportCounts> GranolaImporter::fetchTranscripts(const QString& apiKey, const QString& folder)
{
    MainThread::assertCurrent();
    if (running_) {
        // A second call during a run gets zero counts at once and leaves the state to the run in
        // progress.
        return QtFuture::makeReadyFuture(ImportCounts {});
    }
    if (apiKey.isEmpty()) {
        setState(ImportState::error(QStringLiteral("API key is required.")));
        return QtFuture::makeReadyFuture(ImportCounts {});
    }
    running_ = true;
    // The shared pointer made here is temporary. From then on the copies in the callbacks keep the
    // run alive, and it goes away with the last of them.
    return std::make_shared<Run>(*this, apiKey, folder)->start();
}

bool GranolaImporter::isInstalled()
{
    return granolaInstalledOverride().value_or(false);
}

void GranolaImporter::setInstalledOverrideForTesting(std::optional<bool> installed)
{
    granolaInstalledOverride() = installed;
}

std::optional<int> GranolaImporter::pendingImportCount(const QString&)
{
    return std::nullopt;
}

QString GranolaImporter::dateFolder(const QString& createdAt)
{
    // The first ten characters are the date part of an ISO time. A shorter text goes to "undated",
    // and so does a date written with slashes, which would otherwise make nested folders.
    if (createdAt.size() < 10 || createdAt.first(10).contains(u'/')) {
        return QStringLiteral("undated");
    }
    return createdAt.first(10);
}

std::optional<QString> GranolaImporter::frontmatterGranolaId(const QString& text)
{
    if (!text.startsWith(QStringLiteral("---\n")) && !text.startsWith(QStringLiteral("---\r\n"))) {
        return std::nullopt;
    }
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Stops at the closing marker, so a granola_id in the body is not taken for the note's
        // own.
        if (line == QStringLiteral("---")) {
            break;
        }
        if (line.startsWith(QStringLiteral("granola_id:"))) {
            // 11 is the length of "granola_id:". The size check below keeps a lone quote from
            // serving as both ends.
            QString value = line.mid(11).trimmed();
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
                value = value.mid(1, value.size() - 2);
            }
            return value;
        }
    }
    return std::nullopt;
}
