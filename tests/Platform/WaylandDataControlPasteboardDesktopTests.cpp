// The Wayland clipboard through the data-control protocol, on the headless session's sway, with
// wl-copy and wl-paste as the other clients.
#include "Platform/Linux/WaylandDataControlPasteboard.h"

#include "support/EventLoop.h"
#include "support/HeadlessWayland.h"

#include <gtest/gtest.h>

// The suite shares the type's name: it lives in a namespace of its own, its tests with it.
namespace waylandtest {

// This process's own connections go to the session's compositor (Qt stays on the X server).
class WaylandDataControlPasteboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HeadlessWayland::isAvailable()) << "the headless session runs no sway (scripts/headless-session)";
        qputenv("WAYLAND_DISPLAY", HeadlessWayland::display().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("WAYLAND_DISPLAY"); }

    static std::optional<QString> pasted()
    {
        const auto out = HeadlessWayland::run(QStringLiteral("wl-paste"), { QStringLiteral("-n") }, 5000);
        return out ? std::optional<QString>(QString::fromUtf8(*out)) : std::nullopt;
    }
};

using Pasteboard = ::WaylandDataControlPasteboard;

// What another client put on the clipboard is there to save, every type it offers, without a
// window or the keyboard focus of ours; what we write another client reads, each read counted;
// the saved clipboard written back is what the other client reads afterwards.
TEST_F(WaylandDataControlPasteboard, SavesAForeignClipboardServesAndCountsItsOwnAndPutsTheSavedOneBack)
{
    Pasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isAvailable());
    ASSERT_TRUE(HeadlessWayland::run(QStringLiteral("wl-copy"), { QStringLiteral("earlier text") }));
    ASSERT_TRUE(spinUntil([&] { return pasteboard.string() == QStringLiteral("earlier text"); }));
    const auto saved = pasteboard.items();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 1);
    QStringList types;
    for (const auto& [type, data] : saved->first()) {
        types << type;
        EXPECT_EQ(data, QByteArray("earlier text")) << type.toStdString();
    }
    EXPECT_TRUE(types.contains(QStringLiteral("text/plain;charset=utf-8")))
        << types.join(QLatin1Char(' ')).toStdString();

    const quint64 readsBefore = pasteboard.servedReadCount();
    pasteboard.clearContents();
    pasteboard.setString(QStringLiteral("Привет, dictated text"));
    EXPECT_EQ(pasted(), QStringLiteral("Привет, dictated text"));
    EXPECT_GT(pasteboard.servedReadCount(), readsBefore) << "the read was not counted";
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Привет, dictated text")) << "our own clipboard, as we wrote it";

    pasteboard.clearContents();
    pasteboard.writeItems(*saved);
    EXPECT_EQ(pasted(), QStringLiteral("earlier text"));
}

// An emptied clipboard holds nothing, for us and for the others.
TEST_F(WaylandDataControlPasteboard, ClearedHoldsNothing)
{
    Pasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isAvailable());
    pasteboard.setString(QStringLiteral("something"));
    ASSERT_EQ(pasted(), QStringLiteral("something"));
    pasteboard.clearContents();
    EXPECT_TRUE(spinUntil([&] { return !pasteboard.items().has_value(); }));
    EXPECT_NE(pasted(), QStringLiteral("something"));
}

} // namespace waylandtest
