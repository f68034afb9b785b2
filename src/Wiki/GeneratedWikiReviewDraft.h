#pragma once
#include "Wiki/GeneratedWikiReviewClaimDraft.h"
#include "Wiki/GeneratedWikiReviewEntityDraft.h"
#include "Wiki/GeneratedWikiReviewTopicDraft.h"

#include <QList>
#include <QString>
#include <QUuid>

// What one meeting's extraction proposes, item by item, for the user to review before anything is
// filed. The n-th item of a kind describes the n-th extracted record of that kind.
struct GeneratedWikiReviewDraft {
    QUuid id;
    QString meetingTitle;
    // relative to the archive
    QString meetingPath;
    QList<GeneratedWikiReviewEntityDraft> entities;
    QList<GeneratedWikiReviewTopicDraft> topics;
    QList<GeneratedWikiReviewClaimDraft> claims;

    bool operator==(const GeneratedWikiReviewDraft&) const = default;
};
