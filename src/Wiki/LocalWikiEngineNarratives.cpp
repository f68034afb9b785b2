// The dossier page of the local wiki engine: the four narrative sections (cached per entity),
// the digest of the cards they are written from, and the merge of new findings into a body.
#include "Wiki/LocalWikiEngine.h"

#include "Indexing/IndexBuilder.h"
#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Support/AsyncLoop.h"
#include "Support/AtomicFile.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/GuardedFileWrite.h"
#include "Support/Notifications.h"
#include "Wiki/LocalWikiPrompts.h"
#include "Wiki/WikiEntityResolver.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// Counted in grapheme clusters by cardsDigest, not in bytes or UTF-16 units.
constexpr qsizetype digestBudget = 9000;
constexpr qint64 cardsBeforeRewrite = 3;
const QString pagePromptKind = QStringLiteral("local-wiki-page");
const QString omittedMarker = QStringLiteral("(earlier meetings omitted)\n\n");

QString joinedNonEmpty(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            kept.append(part);
        }
    }
    return kept.join(separator);
}

// A QSet has no fixed order, so the sort is what keeps a rewritten page from listing the same
// names in a new order.
QStringList unionSorted(QStringList first, const QSet<QString>& second)
{
    for (const QString& item : second) {
        first.append(item);
    }
    first.removeDuplicates();
    first.sort();
    return first;
}

// "## Timeline" and "## Mentions" with one line per card.
QString timelineAndMentions(const QList<MeetingCard>& cards)
{
    // mergedPageBody looks for this exact heading to find where the rebuilt part begins, so the
    // two must change together.
    QString text = QStringLiteral("## Timeline\n\n");
    for (const MeetingCard& card : cards) {
        text += QStringLiteral("- ") + card.date + QStringLiteral(" — **") + card.title + QStringLiteral("** — ")
            + card.meetingPath + QLatin1Char('\n');
    }
    text += QStringLiteral("\n## Mentions\n\n");
    for (const MeetingCard& card : cards) {
        text += QStringLiteral("- In `") + card.meetingPath + QStringLiteral("`: ") + card.oneLineSummary()
            + QLatin1Char('\n');
    }
    return text;
}

// The sections with text, under their titles, then the timeline and mentions.
QString pageBody(const QMap<QString, QString>& sections, const QList<MeetingCard>& cards)
{
    QString body;
    // Sections follow narrativeSections() and not the map, which sorts by title. A title missing
    // from the map gives empty text and is skipped like "(none)", the reply the Open Threads
    // prompt asks for when nothing is open.
    for (const LocalWikiPrompts::NarrativeSection section : LocalWikiPrompts::narrativeSections()) {
        const QString title = LocalWikiPrompts::title(section);
        const QString text = sections.value(title).trimmed();
        if (text.isEmpty() || text == QLatin1String("(none)")) {
            continue;
        }
        body += QStringLiteral("## ") + title + QStringLiteral("\n\n") + text + QStringLiteral("\n\n");
    }
    return QString(body + timelineAndMentions(cards)).trimmed();
}

// A body a merged answer went into: its text above its first "## Timeline" line, then the
// timeline and mentions rebuilt from the cards.
QString mergedPageBody(const QString& existingBody, const QList<MeetingCard>& cards)
{
    // Without a line that is exactly the heading, the whole body is kept and the new timeline goes
    // below it.
    QString kept = existingBody;
    const QStringList lines = existingBody.split(QLatin1Char('\n'));
    qsizetype offset = 0;
    for (const QString& line : lines) {
        if (line == QLatin1String("## Timeline")) {
            kept = existingBody.left(offset);
            break;
        }
        // The added one stands for the newline that split removed. For "Intro", an empty line and
        // the heading, the offset is 6, then 7, and left(7) keeps "Intro" with its two newlines.
        offset += line.size() + 1;
    }
    kept = kept.trimmed();
    const QString rebuilt = timelineAndMentions(cards);
    return (kept.isEmpty() ? rebuilt : QString(kept + QStringLiteral("\n\n") + rebuilt)).trimmed();
}

// The prefix also covers longer kinds such as the "merge-dossier-body-local" that mergeDossierBody
// stamps. A page that could not be read or has no stamp counts as not merged.
bool isMergedDossier(const std::expected<IndexEntry, QString>& existing)
{
    return existing && existing->generation
        && existing->generation->promptKind.startsWith(QLatin1String("merge-dossier-body"));
}

// Written only over the version read before the body was made: a dossier saved in another
// program meanwhile is left as it is.
std::expected<void, QString> writePage(const IndexKind& kind, const LocalWikiEngine::EntityGroup& group,
    const std::expected<IndexEntry, QString>& existing, const QString& body, const GenerationMetadata& generation,
    const QDateTime& now, const QString& path, const FileVersion& readVersion)
{
    IndexEntry entry;
    entry.kind = kind;
    // A page that already exists keeps its canonical name, and its aliases and source meetings are
    // only added to, so a run with fewer cards does not remove those recorded earlier.
    entry.canonicalName = existing ? existing->canonicalName : group.canonicalName;
    entry.aliases = unionSorted(existing ? existing->aliases : QStringList(), group.aliases);
    entry.sourceMeetings = unionSorted(existing ? existing->sourceMeetings : QStringList(), group.meetingPaths);
    entry.lastUpdated = now;
    entry.body = body;
    entry.generation = generation;
    if (auto written = GuardedFileWrite::replace(path, IndexEntryFile::render(entry).toUtf8(), readVersion); !written) {
        if (std::holds_alternative<GuardedFileWrite::Changed>(written.error())) {
            return std::unexpected(
                path + QStringLiteral(": changed in another program while its page was made; left as it is"));
        }
        return std::unexpected(GuardedFileWrite::describe(written.error()));
    }
    // Sent only after a successful write, so listeners are not told of a page that was left as it
    // was.
    Q_EMIT Notifications::instance().indexEntryWritten(QVariant::fromValue(kind));
    return {};
}

QDateTime nowWholeSeconds()
{
    // Qt::ISODate text has no milliseconds, so a time in whole seconds is the same after
    // saveNarrative and loadNarrative.
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

} // namespace

// --- Narrative cache -------------------------------------------------------------------------

QString LocalWikiEngine::narrativeURL(const IndexKind& kind, const QString& slug) const
{
    return MarkdownArchivePaths::indexRoot(saveDir_, kind) + QStringLiteral("/_narratives/") + slug
        + QStringLiteral(".json");
}

// Reads a cached narrative, treating a missing file, bad JSON or a field of the wrong type alike
// as no cache. updateEntityPage then asks the model again, so a damaged cache costs time but not
// the page.
std::optional<LocalWikiEngine::NarrativeState> LocalWikiEngine::loadNarrative(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue sections = object.value(QStringLiteral("sections"));
    const QJsonValue count = object.value(QStringLiteral("atMeetingCount"));
    const QJsonValue model = object.value(QStringLiteral("model"));
    const QJsonValue hash = object.value(QStringLiteral("promptHash"));
    const QJsonValue generatedAt = object.value(QStringLiteral("generatedAt"));
    // A missing key gives an undefined value, which fails these type checks too.
    if (!sections.isObject() || !count.isDouble() || !model.isString() || !hash.isString() || !generatedAt.isString()) {
        return std::nullopt;
    }
    NarrativeState state;
    const QJsonObject texts = sections.toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (!it.value().isString()) {
            return std::nullopt;
        }
        state.sections.insert(it.key(), it.value().toString());
    }
    const double number = count.toDouble();
    // JSON numbers are read as doubles: a count of 4.0 is accepted as 4, while 4.5 rejects the
    // whole cache instead of being cut to 4.
    if (number != std::trunc(number)) {
        return std::nullopt;
    }
    state.atMeetingCount = qint64(number);
    state.model = model.toString();
    state.promptHash = hash.toString();
    state.generatedAt = QDateTime::fromString(generatedAt.toString(), Qt::ISODate);
    if (!state.generatedAt.isValid()) {
        return std::nullopt;
    }
    state.generatedAt = state.generatedAt.toUTC();
    return state;
}

// A failed write is not reported: the page does not depend on it, and a later run can ask the
// model again.
void LocalWikiEngine::saveNarrative(const NarrativeState& state, const QString& path)
{
    QJsonObject sections;
    for (auto it = state.sections.begin(); it != state.sections.end(); ++it) {
        sections.insert(it.key(), it.value());
    }
    // QJsonObject keeps its keys sorted
    const QJsonObject object {
        { QStringLiteral("sections"), sections },
        { QStringLiteral("atMeetingCount"), double(state.atMeetingCount) },
        { QStringLiteral("model"), state.model },
        { QStringLiteral("promptHash"), state.promptHash },
        { QStringLiteral("generatedAt"), state.generatedAt.toUTC().toString(Qt::ISODate) },
    };
    (void)AtomicFile::write(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// --- Cards digest ----------------------------------------------------------------------------

QString LocalWikiEngine::cardsDigest(
    const QList<MeetingCard>& cards, const std::optional<QString>& subjectName, qsizetype maxChars)
{
    // Without a subject name there is no key and isSubject is false for each name. The digest then
    // has no participant lines, and mentioned people are not filtered by name.
    const std::optional<QString> subjectKey
        = subjectName ? std::optional<QString>(WikiEntityResolver::normalize(*subjectName)) : std::nullopt;
    const auto isSubject = [&subjectKey](const QString& name) {
        return subjectKey && WikiEntityResolver::normalize(name) == *subjectKey;
    };
    const qsizetype mentionedLimit = subjectKey ? 4 : 12;

    QString digest;
    for (const MeetingCard& card : cards) {
        digest += QStringLiteral("### ") + card.date + QStringLiteral(" — ") + card.title + QStringLiteral(" (")
            + card.meetingPath + QStringLiteral(")\n");
        if (!card.summary.isEmpty()) {
            digest += QStringLiteral("Summary: ") + card.summary + QLatin1Char('\n');
        }
        QStringList participants;
        for (const MeetingCard::Participant& participant : card.participants) {
            if (!isSubject(participant.name)) {
                continue;
            }
            const QString details = joinedNonEmpty({ participant.role, participant.affiliation }, QStringLiteral("; "));
            participants.append(details.isEmpty()
                    ? QString(participant.name + QStringLiteral(" was listed as a participant"))
                    : QString(participant.name + QStringLiteral(" (") + details + QLatin1Char(')')));
        }
        if (!participants.isEmpty()) {
            digest += QStringLiteral("Participant context: ") + participants.join(QStringLiteral("; "))
                + QLatin1Char('\n');
        }
        QStringList mentioned;
        for (const MeetingCard::MentionedPerson& person : card.mentionedPeople) {
            // The limit counts people written, not people looked at, since those skipped below add
            // nothing to the list.
            if (mentioned.size() == mentionedLimit) {
                break;
            }
            if (person.context.isEmpty() && person.possibleRole.isEmpty()) {
                continue;
            }
            if (subjectKey && !isSubject(person.name)) {
                continue;
            }
            const QString role
                = person.possibleRole.isEmpty() ? QString() : QStringLiteral("possible role: ") + person.possibleRole;
            mentioned.append(person.name + QStringLiteral(" (")
                + joinedNonEmpty({ person.context, role }, QStringLiteral("; ")) + QLatin1Char(')'));
        }
        if (!mentioned.isEmpty()) {
            digest += QStringLiteral("Mentioned-person context: ") + mentioned.join(QStringLiteral("; "))
                + QLatin1Char('\n');
        }
        if (!card.decisions.isEmpty()) {
            digest += QStringLiteral("Decisions: ") + card.decisions.join(QStringLiteral("; ")) + QLatin1Char('\n');
        }
        if (!card.openThreads.isEmpty()) {
            digest
                += QStringLiteral("Open threads: ") + card.openThreads.join(QStringLiteral("; ")) + QLatin1Char('\n');
        }
        for (const MeetingCard::Quote& quote : card.quotes.mid(0, 2)) {
            digest += QStringLiteral("Quote (line ") + QString::number(quote.line) + QStringLiteral("): \"")
                + quote.text + QStringLiteral("\"\n");
        }
        digest += QLatin1Char('\n');
    }
    if (GraphemeClusters::count(digest) <= maxChars) {
        return digest;
    }
    // The end of the text is kept, so the cards at the front go first. With a limit of 9000, a
    // digest of 9500 loses its first 500 clusters and then the rest of the card that was cut, up
    // to the next "### ". When no heading is left, as can happen with one very long card, the bare
    // tail is returned.
    const QString tail = GraphemeClusters::suffix(digest, maxChars);
    const qsizetype cardStart = tail.indexOf(QStringLiteral("### "));
    return cardStart < 0 ? tail : omittedMarker + tail.mid(cardStart);
}

// --- The dossier page ------------------------------------------------------------------------

void LocalWikiEngine::updateEntityPage(const IndexKind& kind, const EntityGroup& group, const QList<MeetingCard>& cards,
    std::stop_token stop, std::function<void(SlugResult)> done)
{
    const QString slug = MarkdownArchivePaths::slugForIndexEntry(group.canonicalName);
    const QString path = MarkdownArchivePaths::entryURL(saveDir_, kind, slug);
    // The version is taken before the page is read. An edit between the two then makes the later
    // write fail, where the other order would let it be overwritten.
    const auto readVersion = FileVersion::current(path);
    const auto existing = IndexEntryFile::read(path);
    // A read error with no file at the path just means a new entity, so that case goes on.
    if (!readVersion || (!existing && QFileInfo::exists(path))) {
        // A page that is there but cannot be read may hold the user's text: leave it as it is.
        return done(std::unexpected(readVersion ? existing.error() : readVersion.error()));
    }
    QList<MeetingCard> subject;
    for (const MeetingCard& card : cards) {
        if (group.meetingPaths.contains(card.meetingPath)) {
            subject.append(card);
        }
    }
    // The order shows in the timeline and in the digest, which drops cards from the front when it
    // is too long.
    std::stable_sort(subject.begin(), subject.end(),
        [](const MeetingCard& a, const MeetingCard& b) { return a.meetingPath < b.meetingPath; });

    // Holds copies since it may run after the model calls, and carries the version read at the
    // start, so the write is checked against that one and not against the file's state at the end.
    const auto finish = [kind, group, existing, path, slug, version = *readVersion](const QString& body,
                            const GenerationMetadata& generation, const QDateTime& now) -> SlugResult {
        if (const auto written = writePage(kind, group, existing, body, generation, now, path, version); !written) {
            return std::unexpected(written.error());
        }
        return slug;
    };

    // A merged answer is the user's text: it stays, with its stamp, above a fresh timeline.
    if (isMergedDossier(existing)) {
        // isMergedDossier has checked that both the entry and its stamp exist, so they can be
        // dereferenced. Keeping the stamp lets the next run recognise the page as merged again. No
        // model is asked and the cache is not touched.
        return done(finish(mergedPageBody(existing->body, subject), *existing->generation, nowWholeSeconds()));
    }

    const QString cachePath = narrativeURL(kind, slug);
    const auto cached = loadNarrative(cachePath);
    const WikiKindSpec kindSpec = kind.kindSpec();
    const QString hash = pagePromptHash(kindSpec);
    const QString modelName = modelDisplayName();
    const auto stamp = [modelName, hash](const QDateTime& now) {
        return GenerationMetadata { modelName, pagePromptKind, hash, now };
    };
    // With a cache made at 10 meetings, 12 meetings give 2 and reuse it, while 13 give 3 and start
    // a rewrite. A count that has shrunk gives a negative number and also reuses it. The timeline
    // is built from the current cards either way.
    if (cached && cached->promptHash == hash && qint64(subject.size()) - cached->atMeetingCount < cardsBeforeRewrite) {
        const QDateTime now = nowWholeSeconds();
        return done(finish(pageBody(cached->sections, subject), stamp(now), now));
    }

    // Built once, as the sections share the same user text and differ only in the system text.
    const QString user = LocalWikiPrompts::narrativeUser(
        group.canonicalName, kindSpec, cardsDigest(subject, group.canonicalName, digestBudget));
    const QList<LocalWikiPrompts::NarrativeSection> sections = LocalWikiPrompts::narrativeSections();
    auto written = std::make_shared<QMap<QString, QString>>();
    auto failed = std::make_shared<bool>(false);
    // A step that fails does not call next, so it asks for no further section. The flag keeps the
    // closing step from calling done a second time.
    const auto fail = [failed, done](const QString& description) {
        *failed = true;
        done(std::unexpected(description));
    };
    QPointer<LocalWikiEngine> guard(this);
    AsyncLoop::run(
        int(sections.size()),
        [guard, sections, kindSpec, user, stop, written, fail](int index, std::function<void()> next) {
            if (!guard) {
                return;
            }
            if (stop.stop_requested()) {
                return fail(cancellationDescription());
            }
            const LocalWikiPrompts::NarrativeSection section = sections[index];
            auto call = guard->llm_.complete(LocalWikiPrompts::narrativeSystem(section, kindSpec), user, stop);
            FutureCallback::whenFinished(
                call, guard, [section, stop, written, fail, next](QFuture<LocalStructuredLLM::TextResult> finished) {
                    const auto result = FutureCallback::resultOf(finished);
                    // an answer cut short by the stop is never kept
                    if (stop.stop_requested()) {
                        return fail(cancellationDescription());
                    }
                    if (!result || !result->has_value()) {
                        return fail(result ? result->error().errorDescription() : cancellationDescription());
                    }
                    // Stored by title, the key pageBody looks up.
                    written->insert(LocalWikiPrompts::title(section), (**result).trimmed());
                    next();
                });
        },
        [guard, subject, cachePath, hash, written, failed, stamp, finish, done] {
            if (!guard || *failed) {
                return;
            }
            const QDateTime now = nowWholeSeconds();
            // Reached after the sections are all written, so the cache holds no partial set. It is
            // saved before the page: if the page write is refused, the next run can reuse the text
            // without asking the model again.
            saveNarrative(
                NarrativeState { *written, qint64(subject.size()), rawValue(guard->modelKind_), hash, now }, cachePath);
            done(finish(pageBody(*written, subject), stamp(now), now));
        });
}

// --- Dossier merge ---------------------------------------------------------------------------

QFuture<LocalWikiEngine::MergeResult> LocalWikiEngine::mergeDossierBody(
    const IndexKind& kind, const QString& slug, const QString& canonicalName, const QString& newContent)
{
    // Gives the overload below a stop token of its own. The copy of the source in the watcher's
    // handler lets a later cancel reach the running model call.
    std::stop_source source;
    QFuture<MergeResult> future = mergeDossierBody(kind, slug, canonicalName, newContent, source.get_token());
    // With a finished future there is nothing left to cancel, so no watcher is made.
    if (future.isFinished()) {
        return future;
    }
    // a caller that cancels the future stops the answer
    auto* watcher = new QFutureWatcher<MergeResult>(this);
    connect(watcher, &QFutureWatcherBase::canceled, watcher, [source]() mutable { source.request_stop(); });
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    // Set last, after the signals are connected, so that a cancel or finish in between is not
    // missed.
    watcher->setFuture(future);
    return future;
}

// Returns the merged text with its stamp and writes no file, so saving is up to the caller. A page
// that does not exist yet gives an empty existing body.
QFuture<LocalWikiEngine::MergeResult> LocalWikiEngine::mergeDossierBody(const IndexKind& kind, const QString& slug,
    const QString& canonicalName, const QString& newContent, std::stop_token stop)
{
    auto [future, reply] = FutureCallback::reply<MergeResult>();
    const auto existing = IndexEntryFile::read(MarkdownArchivePaths::entryURL(saveDir_, kind, slug));
    const QString body = existing ? existing->body : QString();
    const QString model = modelDisplayName();
    auto call = llm_.complete(LocalWikiPrompts::mergeDossierSystem(),
        LocalWikiPrompts::mergeDossierUser(canonicalName, body, newContent), stop);
    // No context object is given, so the callback is not tied to the engine. It therefore uses
    // captured values and static functions only, and the model name was read before the call.
    FutureCallback::whenFinished(call, nullptr, [reply, model, stop](QFuture<LocalStructuredLLM::TextResult> finished) {
        const auto result = FutureCallback::resultOf(finished);
        if (stop.stop_requested()) {
            return reply(std::unexpected(LocalWikiEngine::cancellationDescription()));
        }
        if (!result || !result->has_value()) {
            return reply(std::unexpected(
                result ? result->error().errorDescription() : LocalWikiEngine::cancellationDescription()));
        }
        // This prompt kind has the prefix isMergedDossier tests for: once saved with the page, it
        // makes updateEntityPage keep the merged text instead of writing narratives over it. The
        // hash covers the system text alone.
        reply(MergeDossierResult { (**result).trimmed(),
            GenerationMetadata { model, QStringLiteral("merge-dossier-body-local"),
                IndexBuilder::hashPrompt(LocalWikiPrompts::mergeDossierSystem()), QDateTime::currentDateTimeUtc() } });
    });
    return future;
}
