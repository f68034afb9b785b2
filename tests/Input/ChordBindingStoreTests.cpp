/*
 * Checks how one chord per action is kept in the user defaults, as JSON bytes under
 * "chordBinding." followed by the action's raw value. The fixture and the store share one
 * UserDefaults object, so a test can set a chord through the store and inspect the raw item, or
 * plant a raw item and read it through the store. Setting a chord is refused when another action
 * already holds an equal one, and nothing is written then.
 */
#include "Input/ChordBindingStore.h"

#include "Support/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const KeyChord pushToTalkChord { PhysicalKey::rightSuper, PhysicalKey::rightAlt };
// Contains both keys of the push-to-talk chord and adds space, which lets the tests tell a
// superset from a duplicate.
const KeyChord toggleChord { PhysicalKey::rightSuper, PhysicalKey::rightAlt, PhysicalKey::space };
const KeyChord chatChord { PhysicalKey::rightSuper, PhysicalKey::o };

class ChordBindingStoreFixture : public ::testing::Test {
protected:
    // Has to be declared before the store, which is initialised from it.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    // Still means the class under test. After the alias below, the plain name stands for the
    // fixture, and the tests write ::ChordBindingStore for the real class.
    ChordBindingStore store { defaults };
};

using ChordBindingStore = ChordBindingStoreFixture;

TEST_F(ChordBindingStore, NothingStoredGivesNoBindings)
{
    for (ChordAction action : allCases<ChordAction>()) {
        EXPECT_FALSE(store.binding(action).has_value());
    }
}

TEST_F(ChordBindingStore, StoresChordJsonAsDataUnderTheActionKey)
{
    ASSERT_TRUE(store.setBinding(pushToTalkChord, ChordAction::pushToTalk));
    ASSERT_TRUE(store.setBinding(toggleChord, ChordAction::toggleToTalk));
    ASSERT_TRUE(store.setBinding(chatChord, ChordAction::saffelChat));
    // The keys come back sorted and not in the order they were set, so saffelChat stands before
    // toggleToTalk.
    EXPECT_EQ(defaults->keys(),
        (QStringList { QStringLiteral("chordBinding.pushToTalk"), QStringLiteral("chordBinding.saffelChat"),
            QStringLiteral("chordBinding.toggleToTalk") }));
    const auto stored = defaults->object(QStringLiteral("chordBinding.pushToTalk"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->metaType().id(), QMetaType::QByteArray);
    EXPECT_EQ(KeyChord::fromJson(stored->toByteArray()), pushToTalkChord);
    EXPECT_EQ(store.binding(ChordAction::pushToTalk), pushToTalkChord);
    EXPECT_EQ(store.binding(ChordAction::toggleToTalk), toggleChord);
    EXPECT_EQ(store.binding(ChordAction::saffelChat), chatChord);
}

// Reading does not repair or delete: an item that gives no chord, be it of the wrong type, broken
// JSON or an empty key list, is still there unchanged afterwards.
TEST_F(ChordBindingStore, UnreadableItemsGiveNoBindingAndStayUntouched)
{
    struct Case {
        QVariant value;
    };
    const QVariant unreadable[] = {
        QVariant(QStringLiteral(R"({"keys":[{"keyCode":54}]})")), // a string, not data
        QVariant(QByteArray(R"({"keys":[]})")),
        QVariant(QByteArray(R"({"keys":[{"keyCode":70000}]})")),
        QVariant(QByteArray("not json")),
        QVariant(qint64(54)),
    };
    const QString key = QStringLiteral("chordBinding.toggleToTalk");
    for (const QVariant& value : unreadable) {
        defaults->set(key, value);
        EXPECT_FALSE(store.binding(ChordAction::toggleToTalk).has_value()) << value.toString().toStdString();
        EXPECT_EQ(defaults->object(key), value);
    }
}

TEST_F(ChordBindingStore, RefusesAChordHeldByAnotherAction)
{
    ASSERT_TRUE(store.setBinding(pushToTalkChord, ChordAction::toggleToTalk));
    const QVariant toggleBefore = *defaults->object(QStringLiteral("chordBinding.toggleToTalk"));
    // The second chord lists the same keys in reverse. Chords compare as sets, so it is a
    // duplicate too.
    for (const KeyChord& same : { pushToTalkChord, KeyChord { PhysicalKey::rightAlt, PhysicalKey::rightSuper } }) {
        auto result = store.setBinding(same, ChordAction::pushToTalk);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), ::ChordBindingStore::StoreError::duplicateBinding);
    }
    EXPECT_FALSE(defaults->contains(QStringLiteral("chordBinding.pushToTalk")));
    EXPECT_EQ(defaults->object(QStringLiteral("chordBinding.toggleToTalk")), toggleBefore);

    // Also when it would replace an existing binding: that one stays.
    ASSERT_TRUE(store.setBinding(chatChord, ChordAction::saffelChat));
    EXPECT_FALSE(store.setBinding(pushToTalkChord, ChordAction::saffelChat).has_value());
    EXPECT_EQ(store.binding(ChordAction::saffelChat), chatChord);
}

// An item that cannot be read has no chord to compare with, so it must not block the other
// actions.
TEST_F(ChordBindingStore, UnreadableOtherBindingsDoNotCountAsDuplicates)
{
    defaults->set(QStringLiteral("chordBinding.toggleToTalk"), QByteArray("{broken"));
    EXPECT_TRUE(store.setBinding(pushToTalkChord, ChordAction::pushToTalk).has_value());
    EXPECT_EQ(store.binding(ChordAction::pushToTalk), pushToTalkChord);
}

// Only an equal chord under a different action is a conflict. A chord may contain another one, and
// an action may be given its own chord again.
TEST_F(ChordBindingStore, SupersetsAndRewritesAreAllowed)
{
    ASSERT_TRUE(store.setBinding(pushToTalkChord, ChordAction::pushToTalk));
    EXPECT_TRUE(store.setBinding(toggleChord, ChordAction::toggleToTalk).has_value());
    EXPECT_TRUE(store.setBinding(pushToTalkChord, ChordAction::pushToTalk).has_value());
    EXPECT_EQ(store.binding(ChordAction::pushToTalk), pushToTalkChord);
    EXPECT_EQ(store.binding(ChordAction::toggleToTalk), toggleChord);
}

TEST_F(ChordBindingStore, NoChordRemovesWithoutDuplicateTest)
{
    ASSERT_TRUE(store.setBinding(pushToTalkChord, ChordAction::pushToTalk));
    // Written straight into the defaults, because setBinding would refuse this chord while
    // push-to-talk holds it.
    defaults->set(QStringLiteral("chordBinding.toggleToTalk"), pushToTalkChord.toJson()); // same chord stored twice
    EXPECT_TRUE(store.setBinding(std::nullopt, ChordAction::pushToTalk).has_value());
    EXPECT_FALSE(defaults->contains(QStringLiteral("chordBinding.pushToTalk")));
    EXPECT_TRUE(defaults->contains(QStringLiteral("chordBinding.toggleToTalk")));
    // Removing a binding that was not there counts as success.
    EXPECT_TRUE(store.setBinding(std::nullopt, ChordAction::saffelChat).has_value());
    EXPECT_FALSE(defaults->contains(QStringLiteral("chordBinding.saffelChat")));
}

TEST_F(ChordBindingStore, BindingsSurviveARestart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The first store lives in an inner block and is gone before the file is opened again, so the
    // second one can know the chord from the file alone.
    const QString path = folder.filePath(QStringLiteral("defaults.json"));
    {
        ::ChordBindingStore store(std::make_shared<UserDefaults>(path));
        ASSERT_TRUE(store.setBinding(toggleChord, ChordAction::toggleToTalk));
    }
    ::ChordBindingStore reopened(std::make_shared<UserDefaults>(path));
    EXPECT_EQ(reopened.binding(ChordAction::toggleToTalk), toggleChord);
    EXPECT_FALSE(reopened.binding(ChordAction::pushToTalk).has_value());
}

} // namespace
