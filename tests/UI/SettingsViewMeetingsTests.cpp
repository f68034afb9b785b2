// The Meeting Transcript page's rules for the cloud key's buttons, without a window.
#include "UI/SettingsWindow/SettingsViewMeetings.h"

#include <gtest/gtest.h>

TEST(SettingsViewMeetings, TheCloudKeyButtonsFollowTheFieldAndWhatIsStored)
{
    struct Case {
        const char* name;
        QString input;
        bool saved;
        QString title;
        bool saveEnabled;
        bool clearEnabled;
    };
    const Case cases[] = {
        { "empty, nothing stored", QString(), false, QStringLiteral("Save"), false, false },
        { "typed, not stored", QStringLiteral("sk-ant-1"), false, QStringLiteral("Save"), true, true },
        { "stored and shown", QStringLiteral("sk-ant-1"), true, QStringLiteral("Saved"), true, true },
        // emptying the field marks it unsaved; were it still marked, Clear would stay available
        { "empty but marked stored", QString(), true, QStringLiteral("Saved"), false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsViewMeetings::saveButtonTitle(c.saved), c.title);
        EXPECT_EQ(SettingsViewMeetings::isSaveEnabled(c.input), c.saveEnabled);
        EXPECT_EQ(SettingsViewMeetings::isClearEnabled(c.input, c.saved), c.clearEnabled);
    }
}
