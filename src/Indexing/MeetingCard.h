#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>

// The compact digest of one archive note that all local index work reads instead of the note:
// who took part, who was talked about, mentions per index kind, topics, decisions, open threads,
// quotes checked against the note, and where it came from (to tell when it is stale). Its
// identity is `meetingPath`, the note's path below the archive root.
//
// JSON: every key written, even when empty. Reading is strict (a missing, null or mistyped value
// makes the card unreadable) except that "mentionedPeople" and "quotes" may be absent or null.
// Dates are whole-second internet date-times; a fraction is not accepted. Plain values; any
// thread.
struct MeetingCard {
    struct Participant {
        QString name;
        QString role;
        QString affiliation;
        friend bool operator==(const Participant&, const Participant&) = default;
    };
    struct MentionedPerson {
        QString name;
        QString context;
        QString possibleRole;
        QString confidence;
        friend bool operator==(const MentionedPerson&, const MentionedPerson&) = default;
    };
    struct Mention {
        QString kind;
        QString name;
        QString context;
        friend bool operator==(const Mention&, const Mention&) = default;
    };
    struct Quote {
        QString text;
        qint64 line = 0;
        friend bool operator==(const Quote&, const Quote&) = default;
    };

    qint64 version = 2;
    QString meetingPath;
    QString title;
    QString date;
    QString summary;
    QList<Participant> participants;
    QList<MentionedPerson> mentionedPeople;
    QList<Mention> mentions;
    QStringList topics;
    QStringList decisions;
    QStringList openThreads;
    QList<Quote> quotes;
    QStringList scannedKinds;
    QDateTime sourceModifiedAt;
    QString generatedByModel;
    QString promptHash;
    QDateTime generatedAt;

    // Participants, then mentioned people, then "people" mentions; duplicates kept.
    QStringList peopleNames() const;
    // `peopleNames` for "people"; else the names of the mentions of exactly that kind.
    QStringList entityNames(const QString& kind) const;
    // The first non-empty summary line (or the whole summary), cut to 220 characters + "…".
    QString oneLineSummary() const;

    QJsonObject toJson() const;
    static std::expected<MeetingCard, QString> fromJson(const QJsonObject& object);

    friend bool operator==(const MeetingCard&, const MeetingCard&) = default;
};
