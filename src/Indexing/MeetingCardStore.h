#pragma once
#include "Indexing/MeetingCard.h"

#include <QList>
#include <QString>

#include <expected>
#include <optional>

// One JSON file per meeting card in "<archive>/.indexes/_cards/", named after the card's meeting
// path with every "/" written "__" and ".json" appended. The name is not reversible (two paths
// can share a file), so a card is only ever handed out for the meeting it names inside: a read
// for a path whose file holds another meeting's card gives nothing.
//
// Files are indented JSON with sorted keys and whole-second dates, written atomically. Reading
// and listing never fail (unreadable files count as absent); writing reports its error. No
// state, no lock; any thread.
struct MeetingCardStore {
    static QString cardsRoot(const QString& root);
    static QString cardURL(const QString& root, const QString& meetingPath);
    static std::optional<MeetingCard> read(const QString& root, const QString& meetingPath);
    static std::expected<void, QString> write(const MeetingCard& card, const QString& root);
    // Every readable card (stale ones too), sorted by meeting path.
    static QList<MeetingCard> allCards(const QString& root);
    // Version 2 and the note's modification date less than a second from `sourceModifiedAt`.
    static bool isCurrent(const MeetingCard& card, const QString& sourcePath);

    static std::optional<MeetingCard> decode(const QByteArray& bytes);
    static QByteArray encode(const MeetingCard& card);
};
