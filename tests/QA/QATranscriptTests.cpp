// The ask panel's trace: appends in order and clears that always announce.
#include "QA/QATranscript.h"

#include <gtest/gtest.h>

TEST(QATranscript, ClearAnnouncesEvenWhenEmptyAndAppendAfterItGivesOneEvent)
{
    QATranscript transcript;
    int changes = 0;
    // The counter runs over the whole test, so later checks compare running totals.
    QObject::connect(&transcript, &QATranscript::eventsChanged, [&changes] { ++changes; });
    transcript.clear();
    EXPECT_TRUE(transcript.events().isEmpty());
    EXPECT_EQ(changes, 1);

    transcript.append(QAEvent::status(QStringLiteral("one")));
    transcript.append(QAEvent::text(QStringLiteral("two")));
    transcript.clear();
    transcript.append(QAEvent::error(QStringLiteral("three")));
    // One for the clear on the empty transcript, two for the appends, one for the second clear and
    // one for the last append make five.
    EXPECT_EQ(changes, 5);
    ASSERT_EQ(transcript.events().size(), 1);
    // This has to be an assertion that stops the test, as the next line dereferences the same
    // pointer.
    ASSERT_NE(transcript.events().first().as<QAEvent::Error>(), nullptr);
    EXPECT_EQ(transcript.events().first().as<QAEvent::Error>()->message, QStringLiteral("three"));
}

TEST(QATranscript, EventsKeepTheirArrivalOrder)
{
    QATranscript transcript;
    transcript.append(QAEvent::text(QStringLiteral("a")));
    transcript.append(QAEvent::text(QStringLiteral("b")));
    transcript.append(QAEvent::text(QStringLiteral("c")));
    QString joined;
    for (const QAEvent& event : transcript.events()) {
        // The pointer is used unchecked, which holds because the three events appended above are
        // all texts.
        joined += event.as<QAEvent::Text>()->text;
    }
    EXPECT_EQ(joined, QStringLiteral("abc"));
}
