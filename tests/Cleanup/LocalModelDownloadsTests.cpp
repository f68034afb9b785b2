// Downloads from a model hub on 127.0.0.1: single files checked by size and SHA-256 before they
// reach their place, repositories gathered in a staging folder.
#include "Cleanup/LocalModelDownloads.h"

#include "Cleanup/ModelFileVerifier.h"
#include "CleanupTestSupport.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include "Support/MainThread.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace cleanuptest;

namespace {

using Result = std::expected<void, LocalModelDownloadError>;

// Fields not set here keep the server's defaults. Tests that need headers, a missing length, an
// early close or a stall change them on the returned value before handing it to setRoute.
LocalHttpServer::Route route(const QByteArray& body, int status = 200)
{
    LocalHttpServer::Route r;
    r.body = body;
    r.status = status;
    return r;
}

// Member order matters: downloads is built from server.baseAddress(), so server has to be
// declared, and therefore constructed, before it. The callbacks capture this and write into
// progress and result, so a test has to wait with finished() before its fixture goes out of scope.
struct Fixture {
    QTemporaryDir dir;
    LocalHttpServer server;
    LocalModelDownloads downloads { ModelHubEndpoint { server.baseAddress(), QString() } };
    QList<double> progress;
    // Two layers: the optional stays empty until the completion callback has run, and the expected
    // inside it tells success from failure. So `*f.result` in an assertion tests the download's
    // outcome, not whether it has ended.
    std::optional<Result> result;

    QString models() const { return dir.path() + QStringLiteral("/models"); }
    QStringList leftovers() const
    {
        // Hidden entries are included so that a dot-named temporary file would show up too. A
        // models folder that was never created gives an empty list, the same as an empty one.
        // Entries come sorted by name, which the exact list comparisons rely on.
        return QDir(models()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Only the size of expected goes into the request; the bytes actually sent are those of the
    // route, so the two can be made to differ. Most tests drop the returned operation, so a
    // download has to run to its end without the caller holding it.
    std::shared_ptr<LocalModelDownloads::Operation> file(
        const QString& path, const QByteArray& expected, const QString& digest)
    {
        LocalModelDownloads::FileRequest request { server.baseAddress() + path,
            models() + QStringLiteral("/model.gguf"), expected.size(), digest };
        return downloads.downloadFile(
            request, [this](double f) { progress << f; }, [this](Result r) { result = r; });
    }

    std::shared_ptr<LocalModelDownloads::Operation> repository(const QString& repoID = QStringLiteral("owner/repo"))
    {
        return downloads.downloadRepository(
            repoID, models() + QStringLiteral("/owner--repo"), [this](double f) { progress << f; },
            [this](Result r) { result = r; });
    }

    bool finished()
    {
        // Has to be asserted before `*result` is read, since dereferencing the empty optional
        // after a timeout would be undefined behaviour.
        return spinUntil([this] { return result.has_value(); }, std::chrono::seconds(20));
    }

    // Sets the hub's answer to the listing request for owner/repo. The id in it is x rather than
    // the repository's name, so the tests that succeed also show that the two need not match.
    void listing(const QJsonArray& siblings)
    {
        server.setRoute(QStringLiteral("/api/models/owner/repo"),
            route(QJsonDocument(
                QJsonObject { { QStringLiteral("siblings"), siblings }, { QStringLiteral("id"), QStringLiteral("x") } })
                      .toJson()));
    }
};

// Without a size the key is left out altogether instead of being written as 0, which lets a test
// tell an unknown size from an empty file.
QJsonObject sibling(const QString& name, std::optional<qint64> size = std::nullopt)
{
    QJsonObject object { { QStringLiteral("rfilename"), name } };
    if (size) {
        object.insert(QStringLiteral("size"), double(*size));
    }
    return object;
}

// A file that is missing or cannot be opened reads as empty, so comparing with non-empty content
// also checks that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 14 bytes repeated 20000 times: 280,000 bytes.
const QByteArray payload = QByteArray("model weights ").repeated(20000);

} // namespace

TEST(LocalModelDownloads, AMatchingDigestMovesTheFileIntoPlace)
{
    Fixture f;
    f.server.setRoute(QStringLiteral("/m.gguf"), route(payload));
    f.file(QStringLiteral("/m.gguf"), payload, sha256Of(payload));
    ASSERT_TRUE(f.finished());
    ASSERT_TRUE(*f.result) << f.result->error().description.toStdString();
    EXPECT_EQ(readFile(f.models() + QStringLiteral("/model.gguf")), payload);
    // no temporary file and no digest record; the verification record of the check
    EXPECT_EQ(f.leftovers(), (QStringList { QStringLiteral("model.gguf"), QStringLiteral("model.gguf.verified") }));
    // Guards the call to last() below, which must not be made on an empty list.
    ASSERT_FALSE(f.progress.isEmpty());
    EXPECT_DOUBLE_EQ(f.progress.last(), 1.0);
    // Progress may repeat a value but never goes backwards.
    EXPECT_TRUE(std::is_sorted(f.progress.begin(), f.progress.end()));
    // the check was remembered: verification needs no second read
    EXPECT_EQ(ModelFileVerifier::cachedDigest(f.models() + QStringLiteral("/model.gguf")), sha256Of(payload));
}

TEST(LocalModelDownloads, AWrongDigestOrSizeOrAnErrorStatusLeavesNothing)
{
    // served is what the server sends; expected is what the requested size and digest are taken
    // from.
    struct Case {
        const char* name;
        LocalHttpServer::Route served;
        QByteArray expected;
        LocalModelDownloadError::Code code;
    };
    // The length stays the same, so only the digest can catch this change. Index 100 is 7 × 14 +
    // 2, the d of "model", so writing # there really alters the content.
    QByteArray changed = payload;
    changed[100] = '#';
    const Case cases[] = {
        { "one byte changed", route(changed), payload, LocalModelDownloadError::Code::cannotDecodeContentData },
        { "one byte short", route(payload.left(payload.size() - 1)), payload,
            LocalModelDownloadError::Code::cannotDecodeContentData },
        { "server error page", route("<html>gone</html>", 404), payload,
            LocalModelDownloadError::Code::badServerResponse },
    };
    for (const Case& c : cases) {
        Fixture f;
        f.server.setRoute(QStringLiteral("/m.gguf"), c.served);
        f.file(QStringLiteral("/m.gguf"), c.expected, sha256Of(c.expected));
        ASSERT_TRUE(f.finished()) << c.name;
        ASSERT_FALSE(*f.result) << c.name;
        EXPECT_EQ(f.result->error().code, c.code) << c.name;
        // Covers the temporary file as well as the target and its records: a refused download may
        // leave no entry in the models folder.
        EXPECT_TRUE(f.leftovers().isEmpty()) << c.name << ": " << f.leftovers().join(QLatin1Char(' ')).toStdString();
    }
}

// Both rounds serve the same correct bytes with the correct size, so the header's digest alone
// decides between acceptance and refusal.
TEST(LocalModelDownloads, WithoutAPinnedDigestTheHubsDigestHeaderDecidesAndIsRecorded)
{
    for (bool matching : { true, false }) {
        Fixture f;
        LocalHttpServer::Route served = route(payload);
        // The digest is wrapped in double quotes, as entity tags are in HTTP, so it matches only
        // once the quotes have been taken off.
        served.headers.append(
            { "X-Linked-Etag", "\"" + (matching ? sha256Of(payload) : sha256Of("other")).toLatin1() + "\"" });
        f.server.setRoute(QStringLiteral("/m.gguf"), served);
        f.file(QStringLiteral("/m.gguf"), payload, QString());
        ASSERT_TRUE(f.finished());
        const QString target = f.models() + QStringLiteral("/model.gguf");
        if (matching) {
            ASSERT_TRUE(*f.result);
            // No digest came with the request, so the one from the header is recorded next to the
            // file. The check below feeds that record back in, as a later verification without a
            // pinned digest can do.
            EXPECT_EQ(ModelFileVerifier::recordedDigest(target), sha256Of(payload));
            EXPECT_TRUE(
                ModelFileVerifier::isVerifiedFile(target, payload.size(), ModelFileVerifier::recordedDigest(target)));
        } else {
            ASSERT_FALSE(*f.result);
            EXPECT_EQ(f.result->error().code, LocalModelDownloadError::Code::cannotDecodeContentData);
            EXPECT_TRUE(f.leftovers().isEmpty());
        }
    }
}

// When no length is announced, a connection closed early looks just like the normal end of the
// body. Completeness then has to be confirmed by a pinned byte count; with neither, even a
// complete file is refused, as the second case shows.
TEST(LocalModelDownloads, AFileWhoseLengthIsNotConfirmedOrThatWasCutShortIsRefused)
{
    struct Case {
        const char* name;
        bool contentLength;
        // Number of body bytes after which the server closes the connection; −1 sends the whole
        // body.
        qint64 closeAfter;
        // the catalog's byte count (−1: not pinned)
        qint64 pinnedBytes;
        bool accepted;
    };
    // 280,000 bytes, so the cases closed early deliver 140,000.
    const qint64 whole = payload.size();
    const Case cases[] = {
        { "no length, no digest, closed early", false, whole / 2, -1, false },
        { "no length, no digest, complete", false, -1, -1, false },
        { "length announced, closed early", true, whole / 2, -1, false },
        { "length announced, complete", true, -1, -1, true },
        { "no length, pinned byte count, closed early", false, whole / 2, whole, false },
        { "no length, matching pinned byte count", false, -1, whole, true },
    };
    for (const Case& c : cases) {
        Fixture f;
        LocalHttpServer::Route served = route(payload);
        served.contentLength = c.contentLength;
        served.closeAfter = c.closeAfter;
        f.server.setRoute(QStringLiteral("/m.gguf"), served);
        // Built by hand because the fixture's file() always pins the byte count, while here it has
        // to vary from case to case. The completion callback is still the one that fills f.result,
        // so finished() works as usual.
        LocalModelDownloads::FileRequest request { f.server.baseAddress() + QStringLiteral("/m.gguf"),
            f.models() + QStringLiteral("/model.gguf"), c.pinnedBytes, QString() };
        f.downloads.downloadFile(request, nullptr, [&](Result r) { f.result = r; });
        ASSERT_TRUE(f.finished()) << c.name;
        EXPECT_EQ(bool(*f.result), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(readFile(f.models() + QStringLiteral("/model.gguf")), payload) << c.name;
            // Neither the request nor a header supplies a digest here, so the recorded one has to
            // come from the bytes received.
            EXPECT_EQ(ModelFileVerifier::recordedDigest(f.models() + QStringLiteral("/model.gguf")), sha256Of(payload))
                << c.name;
        } else {
            EXPECT_TRUE(f.leftovers().isEmpty())
                << c.name << ": " << f.leftovers().join(QLatin1Char(' ')).toStdString();
        }
    }
}

TEST(LocalModelDownloads, NoFractionIsReportedWithoutAContentLengthAndBadAddressesAreRefused)
{
    Fixture f;
    LocalHttpServer::Route served = route(payload);
    served.contentLength = false;
    f.server.setRoute(QStringLiteral("/m.gguf"), served);
    f.file(QStringLiteral("/m.gguf"), payload, sha256Of(payload));
    ASSERT_TRUE(f.finished());
    ASSERT_TRUE(*f.result);
    // nothing between 0 and the end
    EXPECT_TRUE(std::ranges::all_of(f.progress, [](double p) { return p == 1.0; }));

    Fixture bad;
    LocalModelDownloads::FileRequest request { QStringLiteral("not a url"), bad.models() + QStringLiteral("/x.gguf"), 1,
        QString() };
    bad.downloads.downloadFile(request, nullptr, [&](Result r) { bad.result = r; });
    // A bad address is reported through the completion callback like other failures, so callers
    // need no second error path.
    ASSERT_TRUE(bad.finished());
    ASSERT_FALSE(*bad.result);
    EXPECT_EQ(bad.result->error().code, LocalModelDownloadError::Code::badURL);
}

TEST(LocalModelDownloads, ARepositoryIsGatheredInStagingAndMovedWithItsMarker)
{
    Fixture f;
    // The listed sizes serve for progress only: config.json is listed with 5 bytes but served with
    // 2, the weights with 5 but served with 7, and both are accepted. The first two entries are
    // skipped and must not count towards the total.
    f.listing({ sibling(QStringLiteral(".gitattributes"), 10), sibling(QStringLiteral("README.md"), 10),
        sibling(QStringLiteral("config.json"), 5), sibling(QStringLiteral("weights/part 1.safetensors"), 5) });
    f.server.setRoute(QStringLiteral("/owner/repo/resolve/main/config.json"), route("{}"));
    // The space is percent-encoded in the request path, while the file on disk keeps the plain
    // name with its space.
    f.server.setRoute(QStringLiteral("/owner/repo/resolve/main/weights/part%201.safetensors"), route("WEIGHTS"));
    f.repository();
    ASSERT_TRUE(f.finished());
    ASSERT_TRUE(*f.result) << f.result->error().description.toStdString();
    const QString folder = f.models() + QStringLiteral("/owner--repo");
    EXPECT_EQ(readFile(folder + QStringLiteral("/config.json")), "{}");
    EXPECT_EQ(readFile(folder + QStringLiteral("/weights/part 1.safetensors")), "WEIGHTS");
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/README.md")));
    EXPECT_TRUE(ModelFileVerifier::isVerifiedRepository(folder));
    const QString marker = QString::fromUtf8(readFile(folder + QStringLiteral("/.vorntsaffel-model-cache-complete")));
    // The marker is exactly two lines: the repository's name and the time in UTC to the second,
    // each ended by a newline.
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^repo=owner/repo\ndownloadedAt=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n$"))
                    .match(marker)
                    .hasMatch())
        << marker.toStdString();
    EXPECT_EQ(f.leftovers(), QStringList { QStringLiteral("owner--repo") });
    // After config.json 5 of 10 listed bytes are done, giving 0.5. The weights make it 10 of 10,
    // which is held at 0.99, and 1.0 follows at the very end. Had the skipped files counted, the
    // first value would be 5 of 30.
    EXPECT_EQ(f.progress, (QList<double> { 0.5, 0.99, 1.0 }));
    // The exact list shows three things at once: the listing comes first, files are fetched in
    // listing order, and the skipped files are never requested.
    EXPECT_EQ(f.server.requestedPaths(),
        (QStringList { QStringLiteral("/api/models/owner/repo"), QStringLiteral("/owner/repo/resolve/main/config.json"),
            QStringLiteral("/owner/repo/resolve/main/weights/part%201.safetensors") }));
}

TEST(LocalModelDownloads, ProgressIsCappedBeforeTheMarkerAndAbsentWithoutSizes)
{
    Fixture f;
    // Each file is listed with 1 byte but served with 50. Progress follows the listing: a.bin is 1
    // of 2, so 0.5, and b.bin would make 2 of 2 but is capped at 0.99.
    f.listing({ sibling(QStringLiteral("a.bin"), 1), sibling(QStringLiteral("b.bin"), 1) });
    f.server.setRoute(QStringLiteral("/owner/repo/resolve/main/a.bin"), route(QByteArray(50, 'a')));
    f.server.setRoute(QStringLiteral("/owner/repo/resolve/main/b.bin"), route(QByteArray(50, 'b')));
    f.repository();
    ASSERT_TRUE(f.finished());
    ASSERT_TRUE(*f.result);
    EXPECT_EQ(f.progress, (QList<double> { 0.5, 0.99, 1.0 }));

    Fixture unsized;
    // Without sizes there is no total to divide by, so the only value reported is the 1.0 at the
    // end.
    unsized.listing({ sibling(QStringLiteral("a.bin")), sibling(QStringLiteral("b.bin")) });
    unsized.server.setRoute(QStringLiteral("/owner/repo/resolve/main/a.bin"), route("a"));
    unsized.server.setRoute(QStringLiteral("/owner/repo/resolve/main/b.bin"), route("b"));
    unsized.repository();
    ASSERT_TRUE(unsized.finished());
    ASSERT_TRUE(*unsized.result);
    EXPECT_EQ(unsized.progress, (QList<double> { 1.0 }));
}

// One bad name refuses the whole listing: ok.bin in the second case is not fetched either. Besides
// parent steps, the refused forms are an absolute path, an empty path component and backslashes,
// which on Linux would otherwise be ordinary characters in a name.
TEST(LocalModelDownloads, ListingsWithNothingToFetchOrUnsafeNamesAreRefusedBeforeAnyFolderIsMade)
{
    struct Case {
        QJsonArray siblings;
        LocalModelDownloadError::Code code;
    };
    const Case cases[] = {
        { { sibling(QStringLiteral(".gitattributes")), sibling(QStringLiteral("README.md")) },
            LocalModelDownloadError::Code::fileDoesNotExist },
        { { sibling(QStringLiteral("ok.bin")), sibling(QStringLiteral("sub/../../escape.bin")) },
            LocalModelDownloadError::Code::unsafeFileName },
        { { sibling(QStringLiteral("/etc/passwd")) }, LocalModelDownloadError::Code::unsafeFileName },
        { { sibling(QStringLiteral("weights/../../escape.bin")) }, LocalModelDownloadError::Code::unsafeFileName },
        { { sibling(QStringLiteral("a//b.bin")) }, LocalModelDownloadError::Code::unsafeFileName },
        { { sibling(QStringLiteral("dir\\..\\x")) }, LocalModelDownloadError::Code::unsafeFileName },
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that the count of requested paths and the leftovers
        // belong to this listing alone.
        Fixture f;
        f.listing(c.siblings);
        f.repository();
        ASSERT_TRUE(f.finished());
        ASSERT_FALSE(*f.result);
        EXPECT_EQ(f.result->error().code, c.code) << QJsonDocument(c.siblings).toJson().toStdString();
        EXPECT_TRUE(f.leftovers().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(f.dir.path() + QStringLiteral("/escape.bin")));
        EXPECT_EQ(f.server.requestedPaths().size(), 1); // the listing only
    }

    // The page arrives with status 200, so the refusal comes from its content and not from the
    // status.
    Fixture notJson;
    notJson.server.setRoute(QStringLiteral("/api/models/owner/repo"), route("<html>"));
    notJson.repository();
    ASSERT_TRUE(notJson.finished());
    EXPECT_EQ(notJson.result->error().code, LocalModelDownloadError::Code::badListing);
}

TEST(LocalModelDownloads, CancellingOrAFailingFileRemovesTheStagingFolder)
{
    Fixture f;
    f.listing({ sibling(QStringLiteral("a.bin"), 1), sibling(QStringLiteral("b.bin"), 1),
        sibling(QStringLiteral("c.bin"), 1) });
    f.server.setRoute(QStringLiteral("/owner/repo/resolve/main/a.bin"), route("a"));
    // The server sends 10 of the 1000 bytes and then goes quiet with the connection open, so b.bin
    // cannot finish before the test cancels.
    LocalHttpServer::Route stalled = route(QByteArray(1000, 'b'));
    stalled.stallAfter = 10;
    f.server.setRoute(QStringLiteral("/owner/repo/resolve/main/b.bin"), stalled);
    auto operation = f.repository();
    // Files are fetched one after another, so once b.bin has stalled, a.bin is complete. That
    // makes the check for it in the staging folder below free of a race, and proves there is
    // something for the cancellation to remove.
    ASSERT_TRUE(spinUntil([&] { return f.server.stalledConnections() == 1; }));
    EXPECT_TRUE(QFileInfo(f.models() + QStringLiteral("/owner--repo.download/a.bin")).exists());
    operation->cancel();
    ASSERT_TRUE(f.finished());
    ASSERT_FALSE(*f.result);
    EXPECT_TRUE(f.result->error().isCancellation());
    EXPECT_TRUE(f.leftovers().isEmpty());
    // c.bin comes after the stalled file, so a request for it would mean that the download went on
    // after being cancelled.
    EXPECT_FALSE(f.server.requestedPaths().contains(QStringLiteral("/owner/repo/resolve/main/c.bin")));

    // Here a.bin succeeds before b.bin fails, so a file already fetched has to go along with the
    // staging folder.
    Fixture failing;
    failing.listing({ sibling(QStringLiteral("a.bin"), 1), sibling(QStringLiteral("b.bin"), 1) });
    failing.server.setRoute(QStringLiteral("/owner/repo/resolve/main/a.bin"), route("a"));
    failing.server.setRoute(QStringLiteral("/owner/repo/resolve/main/b.bin"), route("oops", 500));
    failing.repository();
    ASSERT_TRUE(failing.finished());
    ASSERT_FALSE(*failing.result);
    EXPECT_EQ(failing.result->error().code, LocalModelDownloadError::Code::badServerResponse);
    EXPECT_TRUE(failing.leftovers().isEmpty());
}

TEST(LocalModelDownloads, AStagingFolderLeftByACrashIsReplaced)
{
    Fixture f;
    // Creates the staging folder together with an entry the listing does not name. If the folder
    // were reused instead of replaced, stale would be moved into the finished repository.
    QDir().mkpath(f.models() + QStringLiteral("/owner--repo.download/stale"));
    f.listing({ sibling(QStringLiteral("a.bin"), 1) });
    f.server.setRoute(QStringLiteral("/owner/repo/resolve/main/a.bin"), route("a"));
    f.repository();
    ASSERT_TRUE(f.finished());
    ASSERT_TRUE(*f.result);
    EXPECT_FALSE(QFileInfo::exists(f.models() + QStringLiteral("/owner--repo/stale")));
    EXPECT_EQ(f.leftovers(), QStringList { QStringLiteral("owner--repo") });
}

TEST(LocalModelDownloads, ASlowDiskHoldsTheConnectionBackInsteadOfFillingMemory)
{
    // 24 MiB of varied bytes, served at loopback speed to a writer that takes 1 ms per 64 KiB
    QByteArray large(24 * 1024 * 1024, Qt::Uninitialized);
    // Neighbouring bytes differ, so chunks lost or written out of order would show in the
    // comparison and the digest. The product reaches about 199 billion, beyond 32 bits, so the
    // index has to be a 64-bit type, as qsizetype is on 64-bit platforms.
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = char((i * 7919) >> 5);
    }
    // Atomic because the hook below adds to them on the writing thread while the test's thread
    // waits.
    std::atomic<qint64> written { 0 };
    std::atomic<int> writesOnTheMainThread { 0 };
    LocalModelDownloads::Testing::beforeWrite() = [&](qint64 bytes) {
        writesOnTheMainThread += MainThread::isCurrent() ? 1 : 0;
        written += bytes;
        // One microsecond per 64 bytes: a 64 KiB chunk sleeps 1024 µs, and the whole body adds
        // about 0.4 seconds, far within the limit of finished().
        std::this_thread::sleep_for(std::chrono::microseconds(bytes / 64));
    };
    // The peak is kept beyond a single download, so without this a value from an earlier test
    // could be measured.
    LocalModelDownloads::Testing::resetLargestHeldBytes();

    Fixture f;
    f.server.setRoute(QStringLiteral("/m.gguf"), route(large));
    f.file(QStringLiteral("/m.gguf"), large, sha256Of(large));
    // The outcome is stored, not asserted at once: a failed ASSERT returns from the test, and the
    // hook, which refers to local variables, has to be taken out before that.
    const bool finished = f.finished();
    LocalModelDownloads::Testing::beforeWrite() = nullptr;
    ASSERT_TRUE(finished);
    ASSERT_TRUE(*f.result) << f.result->error().description.toStdString();
    EXPECT_EQ(readFile(f.models() + QStringLiteral("/model.gguf")), large);
    // Every byte passes the hook exactly once; a chunk written twice or past the hook would change
    // the sum.
    EXPECT_EQ(written.load(), large.size());
    EXPECT_EQ(writesOnTheMainThread.load(), 0);
    // the reply's read buffer (1 MiB) and the write queue (4 MiB and one chunk): a few MiB, not the body
    EXPECT_GT(LocalModelDownloads::Testing::largestHeldBytes(), 0);
    // The limit leaves some room above the buffers but lies far below the 24 MiB body, so a
    // download that gathered it all in memory would fail here.
    EXPECT_LE(LocalModelDownloads::Testing::largestHeldBytes(), 7 * 1024 * 1024);
    EXPECT_EQ(ModelFileVerifier::cachedDigest(f.models() + QStringLiteral("/model.gguf")), sha256Of(large));
}

TEST(LocalModelDownloads, CancellingWhileTheDiskLagsLeavesNothing)
{
    const QByteArray large = QByteArray("weights ").repeated(1024 * 1024); // 8 MiB
    std::atomic<bool> firstWrite { false };
    // Each write takes at least 20 ms, so the disk falls behind the loopback connection and data
    // is still waiting when the test cancels.
    LocalModelDownloads::Testing::beforeWrite() = [&](qint64) {
        firstWrite = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    Fixture f;
    f.server.setRoute(QStringLiteral("/m.gguf"), route(large));
    auto operation = f.file(QStringLiteral("/m.gguf"), large, sha256Of(large));
    // Waits until writing has begun; cancelling earlier could end the download before there was a
    // file to clean up.
    ASSERT_TRUE(spinUntil([&] { return firstWrite.load(); }));
    operation->cancel();
    const bool finished = f.finished();
    LocalModelDownloads::Testing::beforeWrite() = nullptr;
    ASSERT_TRUE(finished);
    ASSERT_FALSE(*f.result);
    EXPECT_EQ(f.result->error().code, LocalModelDownloadError::Code::cancelled);
    // The writer may be in the middle of a write when the cancellation comes. The completion may
    // only be reported once the temporary file is gone, because this looks at the folder right
    // after it.
    EXPECT_TRUE(f.leftovers().isEmpty()) << f.leftovers().join(QLatin1Char(' ')).toStdString();
}
