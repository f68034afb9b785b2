/*
 * Picks an entry's best hit as its score: title before content, and the date match when neither is
 * set.
 */
#include "MainWindow/CommandKMatchScore.h"

CommandKMatchScore CommandKMatchScore::from(bool titleHit, bool contentHit, bool dateHit)
{
    Q_UNUSED(dateHit);
    if (titleHit) {
        return { 0, QStringLiteral("title match") };
    }
    if (contentHit) {
        return { 1, QStringLiteral("content match") };
    }
    return { 2, QStringLiteral("date match") };
}
