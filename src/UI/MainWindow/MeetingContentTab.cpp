/*
 * Maps each content tab to its fixed display text; a value outside the enum leaves the switch and
 * yields an empty string.
 */
#include "UI/MainWindow/MeetingContentTab.h"

QString label(MeetingContentTab tab)
{
    switch (tab) {
    case MeetingContentTab::article:
        return QStringLiteral("Article");
    case MeetingContentTab::notes:
        return QStringLiteral("Notes");
    case MeetingContentTab::transcript:
        return QStringLiteral("Transcript");
    case MeetingContentTab::summary:
        return QStringLiteral("Summary");
    }
    return {};
}
