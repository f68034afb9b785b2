/*
 * Plays a scripted language model so that tests can decide its answers and see what it was asked.
 * A prompt arrives as segments, which are joined into one string, logged as a call and answered in
 * produce(); generate(), generateApart() and respond() all end up there. One mutex covers the
 * script, the call log, the context and the reply, and it is released before pieces are handed
 * out. The engine at the end builds such models from its own script fields and keeps only a weak
 * reference to the newest.
 */
#include "support/FakeLocalLanguageModel.h"

#include "Cleanup/LlamaLanguageModel.h"

#include <QThread>

#include <algorithm>
#include <chrono>

std::atomic<int> FakeLocalLanguageModel::liveInstances_ { 0 };

FakeLocalLanguageModel::FakeLocalLanguageModel(LocalLanguageModelSettings settings)
    : settings_(std::move(settings))
    , temperature_(settings_.temperature)
    , systemPrompt_(settings_.systemPrompt)
{
    ++liveInstances_;
}

FakeLocalLanguageModel::~FakeLocalLanguageModel()
{
    --liveInstances_;
}

void FakeLocalLanguageModel::setReplyPieces(QStringList pieces)
{
    std::lock_guard lock(mutex_);
    pieces_ = std::move(pieces);
}

// An empty responder switches back to the reply pieces, since produce() tests it before calling.
void FakeLocalLanguageModel::setResponder(Responder responder)
{
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<LocalLanguageModelPrompt> FakeLocalLanguageModel::generatedSegments() const
{
    std::lock_guard lock(mutex_);
    return segments_;
}

// Replaces whatever is still queued rather than adding to it.
void FakeLocalLanguageModel::queueReplies(QList<QStringList> replies)
{
    std::lock_guard lock(mutex_);
    queuedReplies_ = std::move(replies);
}

void FakeLocalLanguageModel::holdGenerations()
{
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeLocalLanguageModel::releaseGenerations()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // Notified after the lock is gone, so a woken generation can take the mutex at once.
    released_.notify_all();
}

std::vector<FakeLocalLanguageModel::Call> FakeLocalLanguageModel::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

QString FakeLocalLanguageModel::contextText() const
{
    std::lock_guard lock(mutex_);
    return context_;
}

// Takes the mutex itself, and std::mutex is not recursive: callers must record before they lock,
// or they deadlock.
void FakeLocalLanguageModel::record(const QString& name, const QString& text)
{
    std::lock_guard lock(mutex_);
    calls_.push_back({ name, text });
}

void FakeLocalLanguageModel::setTemperature(float temperature)
{
    record(QStringLiteral("setTemperature"), QString::number(temperature));
    std::lock_guard lock(mutex_);
    temperature_ = temperature;
}

void FakeLocalLanguageModel::installChatTemplate(const QString& systemPrompt)
{
    record(QStringLiteral("installChatTemplate"), systemPrompt);
    std::lock_guard lock(mutex_);
    systemPrompt_ = systemPrompt;
}

void FakeLocalLanguageModel::clearHistory()
{
    record(QStringLiteral("clearHistory"), {});
}

LocalLanguageModelPrompt FakeLocalLanguageModel::renderPromptSegments(
    const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode)
{
    QString system;
    {
        // Copied under the lock because installChatTemplate() may replace the prompt from another
        // thread.
        std::lock_guard lock(mutex_);
        system = systemPrompt_;
    }
    // The flag is true for the template's own markup and false for text that was supplied from
    // outside, so the two stay distinguishable after rendering.
    LocalLanguageModelPrompt segments { { QStringLiteral("<|im_start|>system\n"), true }, { system, false } };
    if (ignoresUserMessage_) {
        segments.append({ QStringLiteral("<|im_end|>\n<|im_start|>assistant\n"), true });
    } else {
        segments.append({ QStringLiteral("<|im_end|>\n<|im_start|>user\n"), true });
        segments.append({ userMessage, false });
        segments.append({ QStringLiteral("<|im_end|>\n<|im_start|>assistant\n"), true });
    }
    segments.append({ LlamaLanguageModel::thinkingSuffix(thinkingMode), true });
    return segments;
}

QString FakeLocalLanguageModel::renderPrompt(const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode)
{
    QString text;
    for (const auto& segment : renderPromptSegments(userMessage, thinkingMode)) {
        text += segment.text;
    }
    return text;
}

// Leaves "respond", "resetContext" and "generate" in the call log, in that order. The context is
// emptied first, so afterwards it holds this prompt alone.
void FakeLocalLanguageModel::respond(
    const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode, std::stop_token stop, int maxTokens)
{
    record(QStringLiteral("respond"), userMessage);
    resetContext();
    QString reply;
    generate(
        renderPromptSegments(userMessage, thinkingMode), thinkingMode, std::move(stop),
        [&reply](const QString& p) { reply += p; }, maxTokens);
    // Locked only now because generate() takes the same mutex. Until this point output() still
    // gives the earlier reply; a stopped generation stores the pieces it got so far.
    std::lock_guard lock(mutex_);
    reply_ = reply;
}

QString FakeLocalLanguageModel::output() const
{
    std::lock_guard lock(mutex_);
    return reply_;
}

void FakeLocalLanguageModel::resetReply()
{
    record(QStringLiteral("resetReply"), {});
    std::lock_guard lock(mutex_);
    reply_.clear();
}

void FakeLocalLanguageModel::setReply(const QString& reply)
{
    std::lock_guard lock(mutex_);
    reply_ = reply;
}

void FakeLocalLanguageModel::resetContext()
{
    record(QStringLiteral("resetContext"), {});
    std::lock_guard lock(mutex_);
    context_.clear();
}

bool FakeLocalLanguageModel::truncateContext(int tokens)
{
    record(QStringLiteral("truncateContext"), QString::number(tokens));
    std::lock_guard lock(mutex_);
    // One character stands for one token. A negative count is clamped to 0 and empties the
    // context, while the log keeps the number as passed; a count beyond the length changes
    // nothing.
    context_.truncate(std::max(tokens, 0));
    return true;
}

bool FakeLocalLanguageModel::prepareContext(const LocalLanguageModelPrompt& text, std::stop_token stop)
{
    // A stop requested beforehand leaves no trace in the call log, unlike the refusal for size
    // below.
    if (stop.stop_requested()) {
        return false;
    }
    QString joined;
    for (const auto& s : text) {
        joined += s.text;
    }
    record(QStringLiteral("prepareContext"), joined);
    std::lock_guard lock(mutex_);
    // The text must leave at least one place free: with a context size of 10 and 4 characters
    // held, 5 more fit (9) but 6 are refused (10). A refusal leaves the context as it was.
    if (joined.isEmpty() || context_.size() + joined.size() >= settings_.contextSize) {
        return false;
    }
    context_ += joined;
    return true;
}

int FakeLocalLanguageModel::generate(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode,
    std::stop_token stop, const PieceHandler& onPiece, int maxTokens)
{
    return produce(QStringLiteral("generate"), text, std::move(stop), onPiece, maxTokens, true);
}

int FakeLocalLanguageModel::generateApart(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode,
    std::stop_token stop, const PieceHandler& onPiece, int maxTokens)
{
    return produce(QStringLiteral("generateApart"), text, std::move(stop), onPiece, maxTokens, false);
}

// Shared body of generate() and generateApart(); only the logged name and `intoContext` differ.
// Returns the number of pieces handed to `onPiece`, which is also what `maxTokens` limits.
int FakeLocalLanguageModel::produce(const QString& name, const LocalLanguageModelPrompt& text, std::stop_token stop,
    const PieceHandler& onPiece, int maxTokens, bool intoContext)
{
    lastTokenLimit_ = maxTokens;
    QString joined;
    for (const auto& s : text) {
        joined += s.text;
    }
    // Logged before any waiting, so a test can see a held generation in calls() while it has yet
    // to produce anything.
    record(name, joined);
    ++generationsStarted_;
    generating_ = true;
    QStringList pieces;
    {
        std::unique_lock lock(mutex_);
        // held as a long prompt is read: a stop request ends it there, as it ends a real one
        while (held_ && !stop.stop_requested()) {
            // A stop request does not signal this condition variable, so the wait is cut into 2 ms
            // slices to notice one.
            released_.wait_for(lock, std::chrono::milliseconds(2));
        }
        // Still held here means the stop request ended the loop. Returning now leaves the context,
        // the segments and the queued replies untouched.
        if (held_) {
            generating_ = false;
            return 0;
        }
        // Only the prompt joins the context; the pieces produced below are not added.
        if (intoContext) {
            context_ += joined;
        }
        segments_.push_back(text);
        // A queued reply is used up even in endless mode, where the pieces are then ignored. The
        // responder runs with the mutex held, so it must not call methods of this model that lock.
        if (!queuedReplies_.isEmpty()) {
            pieces = queuedReplies_.takeFirst();
        } else {
            pieces = responder_ ? responder_(joined) : pieces_;
        }
    }
    // The lock is released by now, so `onPiece` may call back into the model.
    int produced = 0;
    if (endless_) {
        // A limit of 0 or less means none, leaving the stop request as the only way out.
        while (!stop.stop_requested() && (maxTokens <= 0 || produced < maxTokens)) {
            onPiece(QStringLiteral("word "));
            ++produced;
            QThread::msleep(2);
        }
    } else {
        for (const QString& piece : pieces) {
            // Checked before each piece: with three pieces and a limit of 2, two are delivered and
            // 2 is returned.
            if (stop.stop_requested() || (maxTokens > 0 && produced >= maxTokens)) {
                break;
            }
            onPiece(piece);
            ++produced;
        }
    }
    generating_ = false;
    return produced;
}

int FakeLocalLanguageModel::contextTokenCount() const
{
    std::lock_guard lock(mutex_);
    return int(context_.size());
}

// Both callbacks capture `this`, so this object must outlive the returned engine and its copies.
LocalLanguageModelEngine FakeLocalLanguageModelEngine::engine()
{
    return {
        [this](const QString& path,
            const LocalLanguageModelSettings& settings) -> std::expected<std::shared_ptr<LocalLanguageModel>, QString> {
            std::lock_guard lock(mutex_);
            // Noted before the failure check, so failed creations show up in createdPaths() and
            // createdSettings() too, at matching positions.
            paths_.push_back(path);
            settings_.push_back(settings);
            if (failCreation) {
                return std::unexpected(creationFailure);
            }
            auto model = std::make_shared<FakeLocalLanguageModel>(settings);
            // The model gets copies of the script, so changing these fields later affects only
            // models made afterwards, and each model starts with the full queue.
            model->setReplyPieces(replyPieces);
            model->queueReplies(queuedReplies);
            model->setResponder(responder);
            model->setEndless(endless);
            last_ = model;
            return model;
        },
        [this] { ++shutdowns; },
    };
}

std::vector<LocalLanguageModelPrompt> FakeLocalLanguageModelEngine::generatedSegments() const
{
    auto model = lastModel();
    return model ? model->generatedSegments() : std::vector<LocalLanguageModelPrompt>();
}

std::shared_ptr<FakeLocalLanguageModel> FakeLocalLanguageModelEngine::lastModel() const
{
    std::lock_guard lock(mutex_);
    // Null before the first creation and once the model's owners have let it go; the weak
    // reference keeps liveInstances() from counting a model only this object remembers.
    return last_.lock();
}

// Reads the call log, so a generation stopped while held is listed here, although
// generatedSegments() leaves it out.
QStringList FakeLocalLanguageModelEngine::generatedPrompts() const
{
    QStringList prompts;
    if (auto model = lastModel()) {
        for (const auto& call : model->calls()) {
            if (call.name == QStringLiteral("generate") || call.name == QStringLiteral("generateApart")) {
                prompts << call.text;
            }
        }
    }
    return prompts;
}

std::vector<QString> FakeLocalLanguageModelEngine::createdPaths() const
{
    std::lock_guard lock(mutex_);
    return paths_;
}

std::vector<LocalLanguageModelSettings> FakeLocalLanguageModelEngine::createdSettings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}
