// The X11 clipboard through QClipboard, with another process as owner or reader.
#include "Platform/Linux/QtClipboardPasteboard.h"

#include "support/EventLoop.h"
#include "support/PasteTargetProcess.h"

#include <gtest/gtest.h>

TEST(QtClipboardPasteboard, SavesEveryFormatOfAForeignClipboardButNoSelectionPlumbing)
{
    QtClipboardPasteboard pasteboard;
    PasteTargetProcess owner({ QStringLiteral("--clipboard") });
    ASSERT_TRUE(owner.waitUntilReady());
    std::optional<QList<PasteboardService::Item>> items;
    // The owner is another process, so its formats are read again until its custom one appears; an
    // earlier read might still show other contents.
    ASSERT_TRUE(spinUntil([&] {
        items = pasteboard.items();
        return items && !items->isEmpty() && !items->first().isEmpty()
            && std::ranges::any_of(
                items->first(), [](const auto& pair) { return pair.first == QLatin1String("application/x-vs-test"); });
    }));
    QHash<QString, QByteArray> byType;
    for (const auto& [type, data] : items->first()) {
        // An X11 selection also offers targets that describe the selection itself, TARGETS for
        // one. They are no content and must not be saved.
        EXPECT_FALSE(QtClipboardPasteboard::isSelectionMetaTarget(type)) << type.toStdString();
        EXPECT_FALSE(byType.contains(type)) << "each format once: " << type.toStdString();
        byType.insert(type, data);
    }
    EXPECT_EQ(byType.value(QStringLiteral("text/plain")), QByteArray("earlier text"));
    EXPECT_EQ(byType.value(QStringLiteral("text/html")), QByteArray("<b>earlier</b> text"));
    // The length is given because the data is binary: two control bytes, a space and the six
    // letters of custom make 9.
    EXPECT_EQ(byType.value(QStringLiteral("application/x-vs-test")), QByteArray("\x01\x02 custom", 9));

    // Written back, they read the same.
    pasteboard.clearContents();
    pasteboard.writeItems(*items);
    // Compares the whole optional, so the types, their data and their order must all survive the
    // round trip.
    EXPECT_EQ(pasteboard.items(), items);
}

TEST(QtClipboardPasteboard, CountsReadsOfOtherApplicationsOnly)
{
    QtClipboardPasteboard pasteboard;
    pasteboard.setString(QStringLiteral("served text"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("served text"));
    EXPECT_EQ(pasteboard.items()->first().first().second, QByteArray("served text"));
    // Both reads above came from this process, so the count must still be zero.
    EXPECT_EQ(pasteboard.servedReadCount(), 0u) << "our own reads do not count";

    PasteTargetProcess reader({ QStringLiteral("--print-clipboard") });
    ASSERT_TRUE(reader.waitUntilReady());
    ASSERT_TRUE(spinUntil([&] { return reader.lines().contains(QStringLiteral("clipboard:served text")); }))
        << reader.lines().join(QLatin1Char('\n')).toStdString();
    // More than zero and not exactly one, since a reader may request the selection several times
    // for a single paste.
    EXPECT_GT(pasteboard.servedReadCount(), 0u);
}
