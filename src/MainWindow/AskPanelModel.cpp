/*
 * Runs a conversation of questions and streamed answers, one run at a time. askAcrossMeetings
 * appends a turn and opens a stream, consume applies the events to that turn, and endRun or
 * failRun closes it before finishRunState frees the panel for the next question. Prompts left
 * pending in the window enter by the same road. A finished answer can be followed by its links, or
 * merged into a dossier by applyDossier and finishApply, which compare file versions before
 * writing. The loading flag bars a second run and the applying flag a second merge.
 */
#include "MainWindow/AskPanelModel.h"

#include "Indexing/IndexBuilding.h"
#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "MainWindow/AskPanelTextFormats.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WorkspaceService.h"
#include "Support/FutureCallback.h"
#include "Support/GuardedFileWrite.h"
#include "Support/Notifications.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcAskPanelLinks, "vorntsaffel.askpanel.links")

namespace {

// The schemes of an answer's links that the desktop opens in its usual way: web pages, files and
// new mails. Any other (a program's own scheme, "javascript:", "ssh:", a relative link) could
// start a local program from model text, so it is refused.
bool isDesktopScheme(const QString& scheme)
{
    // The comparison is exact, so the caller passes the scheme in lower case. A relative link has
    // an empty scheme and matches none of these.
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https") || scheme == QStringLiteral("file")
        || scheme == QStringLiteral("mailto");
}

} // namespace

AskPanelModel::AskPanelModel(std::shared_ptr<AskPanelWindow> window, Options options, QObject* parent)
    : QObject(parent)
    , window_(std::move(window))
    , options_(std::move(options))
{
    // finishApply calls the clock without testing it, so an empty one is replaced here.
    if (!options_.clock) {
        options_.clock = [] { return QDateTime::currentDateTimeUtc(); };
    }
    // The window is shared and may outlive this model, so its callbacks hold a guarded pointer
    // rather than `this`.
    const QPointer<AskPanelModel> weak(this);
    window_->setObservers({
        .pendingQAPromptChanged =
            [weak] {
                if (weak) {
                    weak->handlePendingQAPrompt();
                }
            },
        .pendingScopedQAPromptChanged =
            [weak] {
                if (weak) {
                    weak->handlePendingScopedQAPrompt();
                }
            },
        .pendingDossierApplyChanged =
            [weak] {
                if (weak) {
                    weak->handlePendingDossierApply();
                }
            },
    });
}

AskPanelModel::~AskPanelModel()
{
    // The guarded pointers turn null only in the QObject destructor, which runs after this body.
    // Detaching first keeps a callback from reaching a model that is already being torn down.
    window_->setObservers({});
    // Dropping the stream stops its producer and delivers nothing more.
    currentQATask_.reset();
}

// ---- State ------------------------------------------------------------------------------------

void AskPanelModel::assignQuestion(const QString& text)
{
    // Does not look for a trailing "@", so text set by the program, such as a pending prompt,
    // never opens the picker.
    if (qaQuestion_ != text) {
        qaQuestion_ = text;
        Q_EMIT qaQuestionChanged();
    }
}

void AskPanelModel::setQaQuestion(const QString& text)
{
    // The full text is stored before it is shortened so that the field hears of the change. With
    // "plan " stored and "plan @" typed, the signal comes once for "plan @" and once for "plan ";
    // shortening first would compare equal, emit nothing and leave the "@" in the field.
    assignQuestion(text);
    if (qaQuestion_.endsWith(u'@') && !showQAMentionSheet_) {
        assignQuestion(qaQuestion_.chopped(1));
        setShowQAMentionSheet(true);
    }
}

void AskPanelModel::setQaTraceExpanded(bool expanded)
{
    // Emits on a real change only, so a view that writes the value back on the signal does not
    // loop.
    if (qaTraceExpanded_ != expanded) {
        qaTraceExpanded_ = expanded;
        Q_EMIT qaTraceExpandedChanged();
    }
}

void AskPanelModel::setShowQAMentionSheet(bool show)
{
    if (showQAMentionSheet_ != show) {
        showQAMentionSheet_ = show;
        Q_EMIT showQAMentionSheetChanged();
    }
}

void AskPanelModel::setQaResponseHeight(double height)
{
    if (qaResponseHeight_ != height) {
        qaResponseHeight_ = height;
        Q_EMIT qaResponseHeightChanged();
    }
}

void AskPanelModel::setLoading(bool loading)
{
    if (qaIsLoading_ != loading) {
        qaIsLoading_ = loading;
        Q_EMIT qaIsLoadingChanged();
        // canOfferDossierApply reads the loading flag, so the offer has to be evaluated again
        // whenever a run starts or ends.
        Q_EMIT dossierApplyOfferChanged();
    }
}

void AskPanelModel::setStatusLine(const QString& line)
{
    if (qaStatusLine_ != line) {
        qaStatusLine_ = line;
        Q_EMIT qaStatusLineChanged();
    }
}

void AskPanelModel::setApplying(bool applying)
{
    if (isApplyingDossier_ != applying) {
        isApplyingDossier_ = applying;
        Q_EMIT isApplyingDossierChanged();
    }
}

QATurn* AskPanelModel::turn(const QUuid& id)
{
    // The pointer leads into the list's own storage and holds only until the thread is next
    // changed, so callers look the turn up again for each event. Null means that the thread was
    // cleared in the meantime.
    for (QATurn& candidate : qaThread_) {
        if (candidate.id == id) {
            return &candidate;
        }
    }
    return nullptr;
}

// ---- Asking -----------------------------------------------------------------------------------

void AskPanelModel::askAcrossMeetings(
    const std::optional<QString>& displayQuestion, const std::optional<QString>& agentQuestionOverride)
{
    // A given question wins over the field's text. Blank text and a call during a run are turned
    // away before anything changes, so the running stream, its turn and the field stay as they
    // are.
    const QString question = (displayQuestion ? *displayQuestion : qaQuestion_).trimmed();
    if (question.isEmpty() || qaIsLoading_) {
        return;
    }
    setLoading(true);
    setStatusLine(QString());
    transcript_.clear();
    setQaTraceExpanded(false);

    // What the agent receives can differ from what the thread shows. An override is sent as it
    // stands. With the attachment "a.md" the text is the preamble, the line "- a.md", a blank line
    // and the question.
    QString text;
    if (agentQuestionOverride) {
        text = *agentQuestionOverride;
    } else if (qaAttachments_.isEmpty()) {
        text = question;
    } else {
        QStringList lines;
        for (const QAAttachment& attachment : std::as_const(qaAttachments_)) {
            lines << QStringLiteral("- ") + attachment.relativePath;
        }
        text = contextReferencesPreamble() + lines.join(u'\n') + QStringLiteral("\n\n") + question;
    }

    // A turn still marked as streaming has an unfinished answer and is left out. A failed turn
    // counts as finished, so its error text goes along as its answer.
    QList<QAHistoryTurn> history;
    for (const QATurn& earlier : std::as_const(qaThread_)) {
        if (!earlier.isStreaming) {
            history.append(QAHistoryTurn { earlier.question, earlier.answer });
        }
    }

    // The id ties the run's events to their turn. A position or a pointer would not do, since the
    // thread can be cleared while the stream still delivers.
    const QUuid turnID = QUuid::createUuid();
    qaThread_.append(QATurn { turnID, question, QString(), std::nullopt, true });
    Q_EMIT qaThreadChanged();
    assignQuestion(QString());
    if (!qaAttachments_.isEmpty()) {
        qaAttachments_.clear();
        Q_EMIT qaAttachmentsChanged();
    }
    // The target counts as answered once a question is accepted, not when its answer is complete;
    // the offer still waits, because canOfferDossierApply also wants the run over and an answer
    // with text.
    if (window_->pendingDossierApply() && !dossierTargetAnswered_) {
        dossierTargetAnswered_ = true;
        Q_EMIT dossierApplyOfferChanged();
    }

    const auto ask = window_->askQuestion();
    if (!ask) {
        // Without a closure there is no stream to finish the run, so the turn and the loading flag
        // are settled right here.
        if (QATurn* added = turn(turnID)) {
            added->answer = noClosureAnswer();
            added->isStreaming = false;
            Q_EMIT qaThreadChanged();
        }
        setLoading(false);
        return;
    }
    auto stream = ask(text, history);
    // A missing stream ends like a finished run. The trace was cleared above, so endRun leaves the
    // answer empty instead of pointing to the trace.
    if (!stream) {
        endRun(turnID);
        return;
    }
    // Stored before the handlers are set: if the stream finishes while they are being set,
    // finishRunState can drop it, whereas storing it afterwards would bring a finished stream
    // back.
    currentQATask_ = stream;
    const QPointer<AskPanelModel> weak(this);
    stream->setHandlers(
        [weak, turnID](const QAEvent& event) {
            if (weak) {
                weak->consume(turnID, event);
            }
        },
        [weak, turnID](const std::optional<QString>& error) {
            if (!weak) {
                return;
            }
            if (error) {
                weak->failRun(turnID, *error);
            } else {
                weak->endRun(turnID);
            }
        });
}

void AskPanelModel::consume(const QUuid& turnID, const QAEvent& event)
{
    QATurn* current = turn(turnID);
    if (const auto* status = event.as<QAEvent::Status>()) {
        setStatusLine(status->text);
    } else if (const auto* call = event.as<QAEvent::ToolCall>()) {
        setStatusLine(AskPanelTextFormats::formatToolStatusLine(call->name, call->inputSummary));
    } else if (const auto* text = event.as<QAEvent::Text>()) {
        // The first text after a tool call replaces that tool's status line.
        setStatusLine(QStringLiteral("Thinking..."));
        if (current) {
            current->answer += text->text;
            Q_EMIT qaThreadChanged();
        }
    } else if (const auto* usage = event.as<QAEvent::Usage>()) {
        if (current) {
            // A later usage event replaces the earlier one; the figures are not added up.
            current->usage = usage->usage;
            Q_EMIT qaThreadChanged();
        }
    } else if (const auto* error = event.as<QAEvent::Error>()) {
        // Text received so far is kept and the message goes below it after a blank line. The event
        // does not close the turn, which stays marked as streaming until the stream finishes or
        // fails.
        if (current) {
            if (current->answer.isEmpty()) {
                current->answer = QStringLiteral("Error: ") + error->message;
            } else {
                current->answer += QStringLiteral("\n\n[error: ") + error->message + u']';
            }
            Q_EMIT qaThreadChanged();
        }
    }
    // Events of every kind are recorded, even when their turn is gone. endRun relies on this to
    // tell a run that did something from one that delivered nothing.
    transcript_.append(event);
}

void AskPanelModel::endRun(const QUuid& turnID)
{
    if (QATurn* ended = turn(turnID)) {
        // An answer of white space alone counts as empty after trimming. The substitute text
        // refers to the trace, so it is used only when the trace holds events.
        ended->answer = ended->answer.trimmed();
        if (ended->answer.isEmpty() && !transcript_.events().isEmpty()) {
            ended->answer = noAnswerText();
        }
        ended->isStreaming = false;
        Q_EMIT qaThreadChanged();
    }
    finishRunState();
}

void AskPanelModel::failRun(const QUuid& turnID, const QString& description)
{
    if (QATurn* failed = turn(turnID)) {
        // Partial text survives an interruption. If an error event has already written its message
        // into the answer, this notice is added after it and both remain.
        if (failed->answer.isEmpty()) {
            failed->answer = QStringLiteral("Stream error: ") + description;
        } else {
            failed->answer += QStringLiteral("\n\n[stream interrupted: ") + description + u']';
        }
        failed->isStreaming = false;
        Q_EMIT qaThreadChanged();
    }
    finishRunState();
}

void AskPanelModel::finishRunState()
{
    setStatusLine(QString());
    // Kept until this call returns: the stream may be the one delivering this finish.
    const auto finished = std::exchange(currentQATask_, nullptr);
    // Comes after the stream has been dropped, because the signal may lead a listener to ask the
    // next question at once. Its new stream must not be the one that gets emptied here.
    setLoading(false);
}

void AskPanelModel::stop()
{
    // Cancelling can finish the run and thereby empty currentQATask_. The local copy keeps the
    // stream alive until cancel has returned.
    if (auto task = currentQATask_) {
        task->cancel();
    }
}

void AskPanelModel::startNewQAConversation()
{
    // Cancelled before the thread is cleared, so whatever a finish within cancel writes lands in
    // the old turn and disappears with it.
    if (auto task = currentQATask_) {
        task->cancel();
    }
    if (!qaThread_.isEmpty()) {
        qaThread_.clear();
        Q_EMIT qaThreadChanged();
    }
    assignQuestion(QString());
    setLoading(false);
    setStatusLine(QString());
    transcript_.clear();
    setQaTraceExpanded(false);
    // The target goes with the conversation, so the next conversation's answers are not offered
    // for a dossier chosen during this one.
    window_->setPendingDossierApply(std::nullopt);
}

void AskPanelModel::handlePendingQAPrompt()
{
    const auto prompt = window_->pendingQAPrompt();
    if (!prompt || prompt->isEmpty() || qaIsLoading_) {
        return;
    }
    // The prompt travels through the field, so attachments already picked are sent with it. It is
    // cleared in the window before asking, so that a handler called again by the clearing finds
    // nothing to ask.
    assignQuestion(*prompt);
    window_->setPendingQAPrompt(std::nullopt);
    askAcrossMeetings();
}

void AskPanelModel::handlePendingScopedQAPrompt()
{
    const auto prompt = window_->pendingScopedQAPrompt();
    if (!prompt || prompt->displayQuestion.isEmpty() || qaIsLoading_) {
        return;
    }
    // `prompt` is a copy and survives the clearing. The field is bypassed: the thread shows the
    // display question while the agent gets the other text.
    window_->setPendingScopedQAPrompt(std::nullopt);
    askAcrossMeetings(prompt->displayQuestion, prompt->agentQuestion);
}

void AskPanelModel::handlePendingDossierApply()
{
    // Earlier answers stop counting for the target; askAcrossMeetings sets the flag again with the
    // next accepted question.
    dossierTargetAnswered_ = false;
    Q_EMIT dossierApplyOfferChanged();
}

// ---- Attachments ------------------------------------------------------------------------------

void AskPanelModel::pickAttachment(const CommandKHaystackEntry& entry)
{
    const auto attachment = QAAttachment::from(entry, window_->archiveRoot());
    if (!attachment) {
        return;
    }
    const bool attached = std::any_of(qaAttachments_.cbegin(), qaAttachments_.cend(),
        [&](const QAAttachment& existing) { return existing.id == attachment->id; });
    if (attached) {
        return;
    }
    qaAttachments_.append(*attachment);
    Q_EMIT qaAttachmentsChanged();
}

void AskPanelModel::removeAttachment(const QString& id)
{
    // removeIf returns how many entries it removed, so an unknown id emits no signal.
    if (qaAttachments_.removeIf([&id](const QAAttachment& attachment) { return attachment.id == id; }) > 0) {
        Q_EMIT qaAttachmentsChanged();
    }
}

// ---- Links ------------------------------------------------------------------------------------

AskPanelModel::LinkResult AskPanelModel::handleAnswerLink(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme != QStringLiteral("vq")) {
        if (!isDesktopScheme(scheme.toLower())) {
            qCWarning(lcAskPanelLinks,
                "refused an answer's link of scheme \"%s\": only web, file and mail links are opened",
                qUtf8Printable(scheme));
            return LinkResult::discarded;
        }
        const auto workspace = options_.workspace ? options_.workspace : DesktopPlatform::services().workspace;
        // Without a workspace service nothing is opened, yet the result is still systemAction.
        if (workspace) {
            workspace->openURL(url);
        }
        return LinkResult::systemAction;
    }
    // Decoding comes first, so the checks in openArchiveLink see the same text that is later
    // opened. Just one leading slash is dropped: "/notes/a.md" becomes "notes/a.md", while
    // "//notes/a.md" keeps a slash and is refused there as absolute.
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/')) {
        path.remove(0, 1);
    }
    const QString host = url.host();
    if (host == QStringLiteral("meeting") || host == QStringLiteral("wiki")) {
        return openArchiveLink(host, path);
    }
    if (host == QStringLiteral("person")) {
        // The path "topic/alpha" gives the kind "topic" and the slug "alpha". Empty parts are
        // skipped, so a doubled slash changes nothing, and a path with fewer than two parts is
        // discarded at the end.
        const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() == 2) {
            window_->openIndexEntry(IndexKind(pieces.at(0)), pieces.at(1));
            return LinkResult::handled;
        }
        // Split into at most two: the rest stays in the slug (which the window refuses to open).
        if (pieces.size() > 2) {
            window_->openIndexEntry(IndexKind(pieces.at(0)), pieces.mid(1).join(u'/'));
            return LinkResult::handled;
        }
    }
    return LinkResult::discarded;
}

AskPanelModel::LinkResult AskPanelModel::openArchiveLink(const QString& host, const QString& path)
{
    if (QDir::isAbsolutePath(path)) {
        return LinkResult::discarded;
    }
    // Cleaning resolves inner steps before the test: "a/../b.md" becomes "b.md" and passes, while
    // "a/../../b.md" becomes "../b.md" and is refused. The two comparisons let a file name that
    // merely begins with two dots through.
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == QStringLiteral("..") || cleaned.startsWith(QStringLiteral("../"))) {
        return LinkResult::discarded;
    }
    const QString indexesPrefix = QStringLiteral(".indexes/");
    if (host == QStringLiteral("meeting") && cleaned.startsWith(indexesPrefix)
        && cleaned.endsWith(QStringLiteral(".md"))) {
        // For ".indexes/topic/alpha.md" this is "topic/alpha.md" with the slash at 5, which gives
        // the kind "topic" and, without the 3 characters of ".md", the slug "alpha". A file
        // directly in the folder has no slash and is opened below as an ordinary file.
        const QString inside = cleaned.mid(indexesPrefix.size());
        const qsizetype slash = inside.indexOf(u'/');
        if (slash > 0) {
            window_->openIndexEntry(IndexKind(inside.left(slash)), inside.mid(slash + 1).chopped(3));
            return LinkResult::handled;
        }
    }
    QString root = window_->archiveRoot();
    // Leaves exactly one slash at the join: the roots "/a" and "/a//" both give "/a/x.md". A root
    // of "/" is kept whole and gives "/x.md".
    while (root.size() > 1 && root.endsWith(u'/')) {
        root.chop(1);
    }
    const QString file = (root.endsWith(u'/') ? root : root + u'/') + cleaned;
    if (host == QStringLiteral("meeting")) {
        window_->openFile(file);
    } else {
        window_->openGeneratedWikiPage(file);
    }
    return LinkResult::handled;
}

// ---- Errors and the dossier merge -------------------------------------------------------------

void AskPanelModel::appendErrorToActiveTurn(const QString& message)
{
    // With no turn there is nowhere to show the message, and it is dropped.
    if (qaThread_.isEmpty()) {
        return;
    }
    QATurn& last = qaThread_.last();
    if (last.answer.isEmpty()) {
        last.answer = u'[' + message + u']';
    } else {
        last.answer += QStringLiteral("\n\n[") + message + u']';
    }
    Q_EMIT qaThreadChanged();
}

bool AskPanelModel::canOfferDossierApply() const
{
    // The test for an empty thread has to precede last(), which requires a list with at least one
    // element.
    return window_->pendingDossierApply().has_value() && dossierTargetAnswered_ && !qaIsLoading_ && !qaThread_.isEmpty()
        && !qaThread_.last().answer.isEmpty();
}

void AskPanelModel::applyDossier(const AskPanelWindow::PendingDossierApply& pending)
{
    const QString file = MarkdownArchivePaths::entryURL(window_->archiveRoot(), pending.kind, pending.slug);
    // The answer is copied here and handed on, so text added to the turn during the merge affects
    // neither the merge nor the citations collected from it.
    const QString answer = qaThread_.isEmpty() ? QString() : qaThread_.last().answer.trimmed();
    if (answer.isEmpty() || isApplyingDossier_ || !dossierTargetAnswered_) {
        return;
    }
    const auto makeBuilder = window_->makeIndexBuilder();
    const std::shared_ptr<IndexBuilding> builder = makeBuilder ? makeBuilder(pending.kind) : nullptr;
    if (!builder) {
        appendErrorToActiveTurn(QStringLiteral("apply failed: no index builder available"));
        return;
    }
    setApplying(true);
    // The merge takes a while; the dossier is written only over the version it started from.
    std::optional<FileVersion> versionAtStart;
    // Has to be read before the merge starts, or a change made during it would pass unnoticed. If
    // the version cannot be read it stays absent, and finishApply then reports a failure instead
    // of writing.
    if (auto current = FileVersion::current(file)) {
        versionAtStart = *current;
    }
    auto merging = builder->mergeDossierBody(pending.kind, pending.slug, pending.canonicalName, answer);
    // The captured builder keeps the object alive until its merge is done, and `pending` is copied
    // because the caller's reference may not last that long.
    FutureCallback::whenFinished(merging, this, [this, builder, pending, file, answer, versionAtStart](auto finished) {
        std::exception_ptr failure;
        const auto outcome = FutureCallback::outcomeOf(finished, failure);
        // There are two layers: no outcome means that the merge gave no result, and an outcome
        // without a value carries an error text. With neither an outcome nor an exception the
        // merge is reported as cancelled.
        if (!outcome || !outcome->has_value()) {
            QString description = QStringLiteral("the merge was cancelled");
            if (outcome) {
                description = outcome->error();
            } else if (failure) {
                try {
                    // Rethrowing is the way to get at the message of a stored exception.
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    description = QString::fromUtf8(error.what());
                } catch (...) {
                    description = QStringLiteral("the merge failed");
                }
            }
            appendErrorToActiveTurn(QStringLiteral("apply failed: ") + description);
            setApplying(false);
            return;
        }
        finishApply(builder, pending, file, answer, **outcome, versionAtStart);
        // Lowered only after the file has been dealt with, so a second merge cannot start while
        // this one is still being written.
        setApplying(false);
    });
}

void AskPanelModel::finishApply(const std::shared_ptr<IndexBuilding>&,
    const AskPanelWindow::PendingDossierApply& pending, const QString& file, const QString& answer,
    const MergeDossierResult& merged, const std::optional<FileVersion>& versionAtStart)
{
    // Writing an empty body would erase the dossier's text.
    if (merged.body.isEmpty()) {
        appendErrorToActiveTurn(QStringLiteral("apply failed: merge produced empty body"));
        return;
    }
    // The entry is read anew so that fields not assigned below keep their value from the file.
    auto read = IndexEntryFile::read(file);
    if (!read) {
        appendErrorToActiveTurn(QStringLiteral("apply failed: ") + read.error());
        return;
    }
    IndexEntry entry = std::move(*read);
    entry.body = merged.body;
    entry.lastUpdated = options_.clock();
    entry.generation = merged.generation;

    const QSet<QString> cited
        = AskPanelTextFormats::extractMeetingPaths(answer) | AskPanelTextFormats::extractMeetingPaths(merged.body);
    // Meetings cited in the answer or in the merged body join the sources. With "a.md" known and
    // "a.md" and "b.md" cited, "b.md" is new and the list becomes both; with nothing new the list
    // keeps its present order.
    const QSet<QString> known(entry.sourceMeetings.cbegin(), entry.sourceMeetings.cend());
    if (!(cited - known).isEmpty()) {
        QSet<QString> all = known | cited;
        QStringList sorted(all.cbegin(), all.cend());
        // A QSet has no fixed order, so without sorting the stored list could change from one
        // merge to the next.
        std::sort(sorted.begin(), sorted.end());
        entry.sourceMeetings = sorted;
    }

    if (!versionAtStart) {
        appendErrorToActiveTurn(QStringLiteral("apply failed: the dossier could not be read"));
        return;
    }
    // The version compared dates from before the merge, so a change made ahead of the read above
    // is caught as well.
    if (auto written = GuardedFileWrite::replace(file, IndexEntryFile::render(entry).toUtf8(), *versionAtStart);
        !written) {
        if (std::holds_alternative<GuardedFileWrite::Changed>(written.error())) {
            appendErrorToActiveTurn(
                QStringLiteral("apply failed: the dossier was changed in another program while the answer was "
                               "merged; it was left as it is"));
        } else {
            appendErrorToActiveTurn(QStringLiteral("apply failed: ") + GuardedFileWrite::describe(written.error()));
        }
        return;
    }
    // Open tabs on this dossier receive the entry just written, and only once the write has
    // succeeded. Tabs with other content give a null pointer here and are passed over.
    for (const auto& tab : window_->indexTabs()) {
        const auto* shown = tab->content().as<NavTabContent::IndexEntryContent>();
        if (shown != nullptr && shown->kind.rawValue == pending.kind.rawValue && shown->slug == pending.slug) {
            tab->setContent(NavTabContent::indexEntry(pending.kind, pending.slug, entry));
        }
    }
    // Reached on success only, as each failure above returns earlier and keeps the target.
    // Clearing it withdraws the offer, so the same answer is not offered for a second merge.
    window_->setPendingDossierApply(std::nullopt);
    Q_EMIT Notifications::instance().indexUpdated(QVariant::fromValue(pending.kind));
}
