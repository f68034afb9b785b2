// Against the session's X server, with keys synthesized through XTest.
#include "Platform/Linux/XInput2KeyEventSource.h"

#include "Platform/ModifierFlags.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "support/XTestKeyboard.h"

namespace {

using Type = KeyEventSource::EventType;
// A right-hand modifier is reported with two bits, the general one and the one for its side, so
// the expected flags below combine both.
constexpr quint64 RS = ModifierFlags::super | ModifierFlags::rightSuperBit;
constexpr quint64 RA = ModifierFlags::alt | ModifierFlags::rightAltBit;
constexpr quint64 RC = ModifierFlags::control | ModifierFlags::rightControlBit;
constexpr quint64 RSH = ModifierFlags::shift | ModifierFlags::rightShiftBit;

// The part of an event that the tests compare; the defaulted operator compares the three fields,
// which lets whole sequences be checked at once.
struct Seen {
    Type type;
    quint16 keyCode;
    quint64 flags;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen.
// Flags are printed in hex, then the stream is set back to decimal.
void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << "{type " << quint32(seen.type) << ", key " << seen.keyCode << ", flags 0x" << std::hex << seen.flags
         << std::dec << "}";
}

// A source running on a thread of its own, collecting what it delivers.
class Listening {
public:
    // Opens on the calling thread, so that opened() and failure() are settled once the constructor
    // returns; the thread starts after a successful open.
    Listening()
    {
        opened_ = source_.open(&failure_);
        if (opened_) {
            thread_ = std::thread([this] {
                source_.run([this](const KeyEventSource::Event& event) {
                    std::lock_guard lock(mutex_);
                    events_.push_back(Seen { event.type, event.keyCode, event.flags });
                });
            });
        }
    }
    // interrupt() makes run() return, without which join() would wait forever. After a failed open
    // no thread was started, hence the joinable check.
    ~Listening()
    {
        source_.interrupt();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool opened() const { return opened_; }
    const QString& failure() const { return failure_; }
    // Returns a copy taken under the lock, because the source's thread may append at any time.
    std::vector<Seen> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool waitForEvents(size_t count) const
    {
        return spinUntil([&] { return events().size() >= count; });
    }

private:
    XInput2KeyEventSource source_;
    bool opened_ = false;
    QString failure_;
    // Declared ahead of the mutex and the vector it uses, and so destroyed after them; the join in
    // the destructor's body is what keeps the thread from outliving them.
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Seen> events_;
};

TEST(XInput2KeyEventSource, DeliversKeysWithSideAwareFlags)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    Listening listening;
    ASSERT_TRUE(listening.opened()) << listening.failure().toStdString();
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::altR);
    keys.press(XTestKeyboard::space);
    keys.release(XTestKeyboard::space);
    keys.release(XTestKeyboard::altR);
    keys.press(XTestKeyboard::letterO);
    keys.release(XTestKeyboard::letterO);
    keys.release(XTestKeyboard::superR);
    keys.press(XTestKeyboard::controlR);
    keys.press(XTestKeyboard::shiftR);
    keys.release(XTestKeyboard::shiftR);
    keys.release(XTestKeyboard::controlR);
    // Six presses and six releases. The expected modifier entries carry the flags after the
    // change: releasing the right alt leaves RS, and releasing the right super leaves 0.
    ASSERT_TRUE(listening.waitForEvents(12));
    EXPECT_EQ(listening.events(),
        (std::vector<Seen> {
            { Type::flagsChanged, 54, RS },
            { Type::flagsChanged, 61, RS | RA },
            { Type::keyDown, 49, RS | RA },
            { Type::keyUp, 49, RS | RA },
            { Type::flagsChanged, 61, RS },
            { Type::keyDown, 31, RS },
            { Type::keyUp, 31, RS },
            { Type::flagsChanged, 54, 0 },
            { Type::flagsChanged, 62, RC },
            { Type::flagsChanged, 60, RC | RSH },
            { Type::flagsChanged, 60, RC },
            { Type::flagsChanged, 62, 0 },
        }));
}

TEST(XInput2KeyEventSource, ModifiersHeldBeforeOpeningAreInTheFlags)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    // Pressed before the source exists, so no event of its own is expected, yet the space bar's
    // events must carry RS.
    keys.press(XTestKeyboard::superR);
    Listening listening;
    ASSERT_TRUE(listening.opened()) << listening.failure().toStdString();
    keys.press(XTestKeyboard::space);
    keys.release(XTestKeyboard::space);
    keys.release(XTestKeyboard::superR);
    ASSERT_TRUE(listening.waitForEvents(3));
    EXPECT_EQ(listening.events(),
        (std::vector<Seen> {
            { Type::keyDown, 49, RS },
            { Type::keyUp, 49, RS },
            { Type::flagsChanged, 54, 0 },
        }));
}

TEST(XInput2KeyEventSource, CapsLockFlagFollowsTheLockState)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    Listening listening;
    ASSERT_TRUE(listening.opened()) << listening.failure().toStdString();
    const unsigned capsLock = 66;
    // Twice, so the lock ends as it began.
    keys.press(capsLock);
    keys.release(capsLock);
    keys.press(capsLock);
    keys.release(capsLock);
    // Four key actions are expected to give two events, one for each change of the lock.
    ASSERT_TRUE(listening.waitForEvents(2));
    const auto events = listening.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, Type::flagsChanged);
    EXPECT_EQ(events[0].keyCode, 57);
    EXPECT_EQ(events[1].keyCode, 57);
    // one of the two presses locked, the other unlocked
    EXPECT_NE(events[0].flags & ModifierFlags::capsLock, events[1].flags & ModifierFlags::capsLock);
}

TEST(XInput2KeyEventSource, InterruptBeforeRunReturnsAtOnce)
{
    XInput2KeyEventSource source;
    QString failure;
    ASSERT_TRUE(source.open(&failure)) << failure.toStdString();
    // The interrupt comes before run() has begun and must not be lost, or the join below would
    // never return.
    source.interrupt();
    std::thread runner([&source] { source.run([](const KeyEventSource::Event&) {}); });
    runner.join();
}

TEST(XInput2KeyEventSource, OpeningFailsWhereNoGlobalKeysAreSeen)
{
    struct Case {
        XInput2KeyEventSource::Environment environment;
        const char* failure;
    };
    const QByteArray display = qgetenv("DISPLAY");
    // The Wayland case names the session's real display, so the refusal has to come from the flag
    // and not from a failed connection.
    const Case cases[] = {
        { { QByteArray(), false }, "no X display" },
        { { display, true }, "a Wayland session: X clients see only the keys sent to X windows" },
        { { QByteArray(":987"), false }, "cannot connect to the X display :987" },
    };
    for (const auto& c : cases) {
        XInput2KeyEventSource source(c.environment);
        QString failure;
        EXPECT_FALSE(source.open(&failure)) << c.failure;
        EXPECT_EQ(failure, QString::fromUtf8(c.failure));
    }
}

} // namespace
