// Evaluated prompts kept on disk, with the real llama.cpp engine on the tiny random-weight model:
// a saved state continues exactly as a fresh evaluation does, and every file that cannot be
// trusted is refused with its reason, by the cache and by the service that uses it.
#include "Cleanup/PromptStateCache.h"

#include "Cleanup/LlamaLanguageModel.h"
#include "CleanupTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace cleanuptest;
using Kind = LocalCleanupModelKind;

namespace {

// The macro has to expand to a plain string literal, since the compiler joins it with the file
// name.
const QString tinyModelPath = QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf");

// The round-trip test compares two models built here with different seeds. With topK at 1 a single
// candidate is left at each step, so the seed cannot change the tokens and a difference in output
// has to come from the context.
std::shared_ptr<LlamaLanguageModel> greedyModel(std::uint32_t seed)
{
    LocalLanguageModelSettings settings;
    settings.contextSize = 512;
    settings.seed = seed;
    settings.topK = 1; // greedy: the next token is the most likely one
    settings.systemPrompt = QStringLiteral("Clean up the text.");
    return LlamaLanguageModel::create(tinyModelPath, settings);
}

// The flag tells chat markup (true) from plain text (false). The prefix stops inside the system
// turn and rest begins with the marker that closes it, so one saved prefix can be continued with
// any user text.
const LocalLanguageModelPrompt prefix { { QStringLiteral("<|im_start|>system\n"), true },
    { QStringLiteral("Clean up the transcript. Keep every sentence and every name as spoken."), false } };
const LocalLanguageModelPrompt rest { { QStringLiteral("<|im_end|>\n<|im_start|>user\n"), true },
    { QStringLiteral("um so the meeting is on tuesday"), false },
    { QStringLiteral("<|im_end|>\n<|im_start|>assistant\n"), true } };

// Continues the context the model already holds, so the prefix must have been evaluated or loaded
// first. Generation feeds further tokens to the model; save the state and read the token count
// before calling this.
QStringList nextPieces(LlamaLanguageModel& model)
{
    QStringList pieces;
    std::stop_source stop;
    model.generate(rest, CleanupModelProbeThinkingMode::none, stop.get_token(), [&](const QString& piece) {
        pieces << piece;
        // Random weights give no assurance that the answer ends by itself, so the callback asks
        // for a stop at the 24th piece.
        if (pieces.size() >= 24) {
            stop.request_stop();
        }
    });
    return pieces;
}

// The signature is read from the model itself. The round trip writes under the key of the seed 7
// model and reads under that of the seed 8 model, so it works only while the signature leaves the
// seed out.
PromptStateCache::Key keyFor(const LlamaLanguageModel& model,
    const QString& digest = QStringLiteral("digest-of-the-model"), const LocalLanguageModelPrompt& prompt = prefix)
{
    return { digest, prompt, model.contextStateSignature() };
}

} // namespace

TEST(PromptStateCache, ALoadedStateGivesTheSameNextTokensAsAFreshEvaluation)
{
    QTemporaryDir folder;
    // The states subfolder does not exist yet, so write has to create it.
    const PromptStateCache cache(folder.path() + QStringLiteral("/states"));
    auto evaluated = greedyModel(7);
    ASSERT_TRUE(evaluated);
    ASSERT_TRUE(evaluated->prepareContext(prefix));
    // The count and the state are both taken before nextPieces runs on this model, so they
    // describe the prefix alone.
    const int prefixTokens = evaluated->contextTokenCount();
    ASSERT_TRUE(cache.write(keyFor(*evaluated), evaluated->saveContextState()));
    EXPECT_TRUE(QFile::exists(cache.path(keyFor(*evaluated))));
    const QStringList fresh = nextPieces(*evaluated);
    ASSERT_FALSE(fresh.isEmpty());

    // another launch: a new model over the same file takes the state instead of evaluating
    auto restored = greedyModel(8);
    ASSERT_TRUE(restored);
    const auto saved = cache.read(keyFor(*restored));
    ASSERT_TRUE(saved) << saved.error().toStdString();
    // The restored model never calls prepareContext: the file is its only source of the prefix, so
    // the equal pieces below show that the state carried it over.
    ASSERT_TRUE(restored->loadContextState(*saved));
    EXPECT_EQ(restored->contextTokenCount(), prefixTokens);
    EXPECT_EQ(nextPieces(*restored), fresh);
}

// Each case stores a good state, spoils the file in one way and expects the exact reason. The
// reasons are compared word for word, so rewording one in the cache means changing it here too.
TEST(PromptStateCache, RefusesEveryFileItCannotTrustWithItsReason)
{
    auto model = greedyModel(7);
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->prepareContext(prefix));
    const QByteArray state = model->saveContextState();
    ASSERT_FALSE(state.isEmpty());
    const PromptStateCache::Key key = keyFor(*model);
    // Keeps the first piece and lengthens only the second, so the two prompts share a beginning
    // but must not share a state.
    const LocalLanguageModelPrompt otherPrompt { prefix[0],
        { prefix[1].text + QStringLiteral(" Use British spelling."), false } };

    struct Case {
        const char* name;
        std::function<void(const QString& file)> spoil;
        QString reason;
    };
    // Overwrites the key digest, which starts at byte 8, and leaves the rest of the file alone.
    // The file name still belongs to the original key, so read finds the file and has to compare
    // the digest stored inside it.
    const auto replaceKey = [](const QString& file, const PromptStateCache::Key& other) {
        QFile f(file);
        // ReadWrite keeps the existing content; WriteOnly alone would empty the file first.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(8);
        f.write(PromptStateCache::keyDigest(other));
    };
    const std::vector<Case> cases {
        { "missing", [](const QString& file) { QFile::remove(file); }, QStringLiteral("missing") },
        { "truncated", [](const QString& file) { QFile(file).resize(QFileInfo(file).size() / 2); },
            QStringLiteral("truncated") },
        { "only part of the header", [](const QString& file) { QFile(file).resize(20); }, QStringLiteral("truncated") },
        { "another model",
            [&](const QString& file) { replaceKey(file, keyFor(*model, QStringLiteral("digest-of-another-model"))); },
            QStringLiteral("saved for another model, prompt or context") },
        { "another prompt",
            [&](const QString& file) { replaceKey(file, keyFor(*model, key.modelDigest, otherPrompt)); },
            QStringLiteral("saved for another model, prompt or context") },
        { "unreadable",
            [](const QString& file) {
                // A folder under the state's name exists but cannot be opened as a file, which
                // separates "unreadable" from "missing".
                QFile::remove(file);
                QDir().mkpath(file);
            },
            QStringLiteral("unreadable") },
        { "a changed byte",
            [](const QString& file) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                // Changes one bit of one byte and keeps the file size, so a length check cannot
                // notice it and the content itself has to be verified.
                f.seek(f.size() - 100);
                const char byte = f.read(1).front();
                // Reading the byte moved the position on by one, so without this second seek the
                // next byte would be overwritten.
                f.seek(f.size() - 100);
                f.write(QByteArray(1, char(byte ^ 0x20)));
            },
            QStringLiteral("damaged") },
        { "bytes added",
            [](const QString& file) {
                // One byte too many counts as damage, while too few bytes count as truncation.
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write("x");
            },
            QStringLiteral("damaged") },
        { "not a state file",
            [](const QString& file) {
                // WriteOnly empties the file, which then holds 200 equal bytes. Its key and length
                // fields are wrong as well, so "damaged" comes out only if the start of the file
                // is judged before them.
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(200, 'a'));
            },
            QStringLiteral("damaged") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const PromptStateCache cache(folder.path());
        ASSERT_TRUE(cache.write(key, state));
        // Reading once before the spoiling proves that the refusal below comes from the spoiling
        // and not from a bad write.
        ASSERT_TRUE(cache.read(key));
        c.spoil(cache.path(key));
        const auto read = cache.read(key);
        // Stops here if a value came back, because error() has a meaning only without one.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.reason);
    }
}

TEST(PromptStateCache, KeysDifferInEachPartAndTheFolderKeepsOnlyTheNewestStates)
{
    auto model = greedyModel(7);
    ASSERT_TRUE(model);
    // No context is prepared in this test: a key needs only the engine signature, and the cache
    // stores whatever bytes it is given.
    const auto key = keyFor(*model);
    auto markupFlipped = key;
    markupFlipped.prompt[1].markup = true;
    auto otherSignature = key;
    otherSignature.engineSignature += QStringLiteral(" ");
    auto joinedDifferently = key;
    // Moves "Clean" from the second piece to the end of the first. The joined text stays the same,
    // so the digest has to take in how the text is divided and marked, not just its characters.
    joinedDifferently.prompt = { { prefix[0].text + prefix[1].text.left(5), true }, { prefix[1].text.mid(5), false } };
    const QList<QByteArray> digests { PromptStateCache::keyDigest(key), PromptStateCache::keyDigest(markupFlipped),
        PromptStateCache::keyDigest(otherSignature), PromptStateCache::keyDigest(joinedDifferently),
        PromptStateCache::keyDigest(keyFor(*model, QStringLiteral("another digest"))) };
    // A set drops duplicates, so the sizes agree only when all five digests differ.
    EXPECT_EQ(QSet<QByteArray>(digests.begin(), digests.end()).size(), digests.size());

    QTemporaryDir folder;
    const PromptStateCache cache(folder.path());
    // Writes two states more than the cache keeps, numbered 0 to keptFiles + 1, each under its own
    // key. The two oldest, 0 and 1, have to go.
    for (int i = 0; i < PromptStateCache::keptFiles + 2; ++i) {
        ASSERT_TRUE(cache.write(keyFor(*model, QStringLiteral("model %1").arg(i)), QByteArrayLiteral("state")));
        QThread::msleep(20); // (distinct modification times)
    }
    EXPECT_EQ(
        QDir(folder.path()).entryList({ QStringLiteral("*.state") }, QDir::Files).size(), PromptStateCache::keptFiles);
    EXPECT_TRUE(cache.read(keyFor(*model, QStringLiteral("model %1").arg(PromptStateCache::keptFiles + 1))));
    EXPECT_FALSE(cache.read(keyFor(*model, QStringLiteral("model 0"))));
}

namespace {

// The local-model service over the tiny model with its prompt states in a folder of its own.
struct StatefulService {
    // Declared before the manager, so it is destroyed after it and the model folder outlasts the
    // service that reads from it.
    ModelFolder models;
    std::unique_ptr<TextCleanupManager> manager;
    QStringList logs;

    explicit StatefulService(const QString& statesFolder)
    {
        QFile tiny(tinyModelPath);
        EXPECT_TRUE(tiny.open(QIODevice::ReadOnly));
        models.contextSize = 512;
        // The tiny model's bytes are placed under a real model kind, so the service finds and
        // loads them as that model.
        models.place(Kind::qwen35_0_8b_q4_k_m, tiny.readAll());
        TextCleanupManager::Environment environment { models.modelsDirectory(), models.hub(),
            LlamaLanguageModel::engine(), std::chrono::seconds(60), statesFolder };
        manager = std::make_unique<TextCleanupManager>(std::make_shared<UserDefaults>(), std::nullopt,
            QHash<Kind, bool> {}, TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, environment);
        // The logger keeps a pointer to this object, so the object must stay where it was built
        // and not be moved.
        manager->debugLogger = [this](DebugLogCategory, const QString& message) { logs << message; };
    }

    // True means that the prefill finished, whether the prefix was evaluated or restored; callers
    // tell the two apart by restoredPromptPrefills and the log. Calling it again on the same
    // service is allowed.
    bool prefill(const QString& systemPromptPrefix)
    {
        if (!awaitDone(manager->loadModel(Kind::qwen35_0_8b_q4_k_m), std::chrono::seconds(60)) || !manager->isReady()) {
            return false;
        }
        // Taken before the start, so a second call waits for its own prefill and is not satisfied
        // by the count of an earlier one.
        const int before = manager->finishedPromptPrefills();
        manager->startPromptPrefill(systemPromptPrefix, std::nullopt);
        return spinUntil([&] { return manager->finishedPromptPrefills() > before; }, std::chrono::seconds(60));
    }

    // Matches part of a line, so callers can give just the beginning of a message and leave its
    // varying end open.
    QStringList linesWith(const QString& text) const { return logs.filter(text); }
};

const QString systemPrefix = QStringLiteral("Clean up the transcript. Keep every sentence and every name as spoken.");

QStringList stateFiles(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral("*.state") }, QDir::Files);
}

// The file a first launch saves in the folder for the prefix (empty when it saved none).
QString firstLaunchStateFile(const QString& folder)
{
    {
        // The inner block destroys the service before the folder is listed. The state is written
        // on the service's queue, which is drained on destruction, so listing earlier could miss
        // the file.
        StatefulService first(folder);
        EXPECT_TRUE(first.prefill(systemPrefix));
    }
    const QStringList saved = stateFiles(folder);
    // Several files give an empty result as well as none, so callers need only one check.
    return saved.size() == 1 ? folder + QLatin1Char('/') + saved.front() : QString();
}

} // namespace

TEST(PromptStateCache, TheServiceSavesAnEvaluatedPrefixAndTheNextLaunchLoadsIt)
{
    QTemporaryDir states;
    int evaluatedTokens = 0;
    {
        StatefulService first(states.path());
        ASSERT_TRUE(first.prefill(systemPrefix));
        ASSERT_TRUE(first.manager->preparedPromptPlan());
        EXPECT_EQ(first.manager->restoredPromptPrefills(), 0);
        EXPECT_EQ(first.linesWith(QStringLiteral("saved state was ignored (missing)")).size(), 1)
            << first.logs.join('\n').toStdString();
        EXPECT_EQ(first.linesWith(QStringLiteral("Cleanup prompt ready (evaluated")).size(), 1);
        evaluatedTokens = first.manager->activeModel()->contextTokenCount();
        // (written on the service's own queue, drained when it goes)
    }
    ASSERT_EQ(stateFiles(states.path()).size(), 1);

    StatefulService second(states.path());
    ASSERT_TRUE(second.prefill(systemPrefix));
    ASSERT_TRUE(second.manager->preparedPromptPlan());
    EXPECT_EQ(second.manager->restoredPromptPrefills(), 1);
    // The same token count as after the evaluation shows that the whole prefix was restored.
    EXPECT_EQ(second.manager->activeModel()->contextTokenCount(), evaluatedTokens);
    EXPECT_EQ(second.linesWith(QStringLiteral("saved state was ignored")).size(), 0)
        << second.logs.join('\n').toStdString();
    EXPECT_EQ(second.linesWith(QStringLiteral("Cleanup prompt ready (saved state")).size(), 1);

    // another prefix is evaluated (its own state saved beside), never taken from the other's
    ASSERT_TRUE(second.prefill(systemPrefix + QStringLiteral(" Use British spelling.")));
    // The counter runs over the life of the service: it is still 1 from the first prefill, so this
    // one was not restored.
    EXPECT_EQ(second.manager->restoredPromptPrefills(), 1);
    EXPECT_GT(second.manager->activeModel()->contextTokenCount(), evaluatedTokens);
    EXPECT_EQ(second.linesWith(QStringLiteral("saved state was ignored (missing)")).size(), 1);
    // This service is still alive and writes in the background, so the second file may appear some
    // time after the prefill is done.
    EXPECT_TRUE(spinUntil([&] { return stateFiles(states.path()).size() == 2; }, std::chrono::seconds(30)));
}

TEST(PromptStateCache, TheServiceIgnoresABadStateWithOneLogLineAndEvaluatesThePrefix)
{
    QTemporaryDir good;
    const QString goodFile = firstLaunchStateFile(good.path());
    ASSERT_FALSE(goodFile.isEmpty());
    // The service looks a state up by file name, so each bad file has to carry the name of the
    // good one to be found at all.
    const QString fileName = QFileInfo(goodFile).fileName();
    QFile goodState(goodFile);
    ASSERT_TRUE(goodState.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodState.readAll();

    struct Case {
        const char* name;
        std::function<QByteArray()> bytes; // none: no file
        QString reason;
    };
    // Swaps bytes 8 to 39, the 32 bytes of the key digest, and keeps all others, so the file size
    // stays the same.
    const auto withKeyBytes
        = [&](const QByteArray& key) -> QByteArray { return goodBytes.left(8) + key + goodBytes.mid(40); };
    const std::vector<Case> cases {
        { "missing", nullptr, QStringLiteral("missing") },
        { "truncated", [&] { return goodBytes.left(goodBytes.size() - 4096); }, QStringLiteral("truncated") },
        { "another model or prompt", [&] { return withKeyBytes(QByteArray(32, '\x5a')); },
            QStringLiteral("saved for another model, prompt or context") },
        { "damaged",
            [&] {
                // Flips the lowest bit of the middle byte in a copy; goodBytes stays intact for
                // the other cases.
                QByteArray b = goodBytes;
                b[b.size() / 2] = char(b[b.size() / 2] ^ 1);
                return b;
            },
            QStringLiteral("damaged") },
        { "unreadable", [] { return QByteArray(); }, QStringLiteral("unreadable") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir states;
        const QString file = states.filePath(fileName);
        // Has to be tested before c.bytes: this case has a function too, and calling it would
        // write an empty file where a folder is wanted. A case with no function, "missing", enters
        // neither branch.
        if (c.reason == QStringLiteral("unreadable")) {
            ASSERT_TRUE(QDir().mkpath(file));
        } else if (c.bytes) {
            // The file is closed at the end of this block, so its bytes are on disk before the
            // service starts.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.bytes());
        }
        StatefulService service(states.path());
        ASSERT_TRUE(service.prefill(systemPrefix));
        EXPECT_TRUE(service.manager->preparedPromptPlan()) << "the prefix is evaluated as before";
        EXPECT_EQ(service.manager->restoredPromptPrefills(), 0);
        const QStringList ignored = service.linesWith(QStringLiteral("saved state was ignored"));
        ASSERT_EQ(ignored.size(), 1) << service.logs.join('\n').toStdString();
        // The brackets are part of the match, so a longer reason that merely contains the expected
        // one does not pass.
        EXPECT_TRUE(ignored.front().contains(QStringLiteral("(") + c.reason + QStringLiteral(")")))
            << ignored.front().toStdString();
        EXPECT_EQ(service.linesWith(QStringLiteral("Cleanup prompt ready (evaluated")).size(), 1);
    }
}

TEST(PromptStateCache, TheServiceEvaluatesThePrefixWhenTheEngineRefusesAWellFormedState)
{
    QTemporaryDir states;
    const QString savedFile = firstLaunchStateFile(states.path());
    ASSERT_FALSE(savedFile.isEmpty());
    // the right header and checksum around a state the engine cannot take
    QFile file(savedFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Keeps the first 40 bytes of the real file: the 8 leading bytes and the key digest the
    // service will look for.
    QByteArray bytes = file.read(PromptStateCache::headerSize).left(40);
    file.close();
    const QByteArray state(64, '\x7f');
    QTemporaryDir scratch;
    // A scratch cache works out the length and checksum for the bad state, so the test need not
    // repeat that calculation. The key is arbitrary, because its digest is cut off again below.
    const PromptStateCache writer(scratch.path());
    const PromptStateCache::Key anyKey { QStringLiteral("x"), {}, QStringLiteral("y") };
    ASSERT_TRUE(writer.write(anyKey, state));
    QFile written(writer.path(anyKey));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    bytes += written.readAll().mid(40); // length, checksum and state of the scratch file
    QFile out(savedFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    // The file object lives until the end of the test, so it is closed by hand to flush the bytes
    // before the service reads them.
    out.close();

    StatefulService service(states.path());
    ASSERT_TRUE(service.prefill(systemPrefix));
    EXPECT_TRUE(service.manager->preparedPromptPlan());
    EXPECT_EQ(service.manager->restoredPromptPrefills(), 0);
    EXPECT_EQ(service.linesWith(QStringLiteral("saved state was ignored (refused by the engine)")).size(), 1)
        << service.logs.join('\n').toStdString();
    // The context has to hold the evaluated prefix; one left empty after the refused load would
    // fail here.
    EXPECT_GT(service.manager->activeModel()->contextTokenCount(), 5);
}
