#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <vector>

// A reusable voice print not tied to one recording: its name, whether it is the user's own, an
// embedding averaged over every recording it was recognized in, how many recordings fed it, and
// the last words heard from it.
struct RecognizedVoiceProfile {
    QUuid id;
    QString displayName;
    bool isMe = false;
    // unit length whenever the resolver wrote it
    std::vector<float> embedding;
    // recordings merged into the embedding; 1 for a new voice
    qint64 updateCount = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString evidenceTranscript;

    friend bool operator==(const RecognizedVoiceProfile&, const RecognizedVoiceProfile&) = default;

    // Every key; the id as upper-case UUID text, dates as seconds since 2001-01-01. Fails when
    // the embedding holds a number JSON cannot carry (NaN or an infinity).
    std::expected<QJsonObject, QString> toJson() const;
    // Every key is required and of its type; "updateCount" must be a whole number.
    static std::expected<RecognizedVoiceProfile, QString> fromJson(const QJsonObject& object);

    // Voice order: newer `updatedAt` first, then newer `createdAt` first (use a stable sort).
    static bool isOrderedBefore(const RecognizedVoiceProfile& lhs, const RecognizedVoiceProfile& rhs);
    static void sort(QList<RecognizedVoiceProfile>& voices);
};
