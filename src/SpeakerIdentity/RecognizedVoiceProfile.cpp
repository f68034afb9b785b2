/*
 * Turns a voice print into its JSON record and back, and puts lists of voices into voice order.
 * Both directions use the same eight keys, and either gives an error text instead of a partial
 * result. The order is one comparison that the sort shares, so a change to it moves every list
 * sorted here.
 */
#include "SpeakerIdentity/RecognizedVoiceProfile.h"

#include "Support/JsonField.h"
#include "Support/ReferenceDate.h"
#include "Support/UuidString.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

std::expected<QJsonObject, QString> RecognizedVoiceProfile::toJson() const
{
    QJsonArray values;
    for (const float value : embedding) {
        // QJsonDocument would write a NaN or an infinity as null, and fromJson refuses null in an
        // embedding, so one such value would make the stored record unreadable.
        if (!std::isfinite(value)) {
            return std::unexpected(
                QStringLiteral("The embedding of \"%1\" holds a number that JSON cannot carry").arg(displayName));
        }
        // a float widened to a double prints in full and narrows back to the same float
        values.append(double(value));
    }
    return QJsonObject { { QStringLiteral("id"), UuidString::from(id) }, { QStringLiteral("displayName"), displayName },
        { QStringLiteral("isMe"), isMe }, { QStringLiteral("embedding"), values },
        { QStringLiteral("updateCount"), updateCount },
        { QStringLiteral("createdAt"), ReferenceDate::secondsSinceReference(createdAt) },
        { QStringLiteral("updatedAt"), ReferenceDate::secondsSinceReference(updatedAt) },
        { QStringLiteral("evidenceTranscript"), evidenceTranscript } };
}

std::expected<RecognizedVoiceProfile, QString> RecognizedVoiceProfile::fromJson(const QJsonObject& object)
{
    RecognizedVoiceProfile voice;
    const auto id = JsonField::uuid(object, QStringLiteral("id"));
    const auto name = JsonField::string(object, QStringLiteral("displayName"));
    const auto isMe = JsonField::boolean(object, QStringLiteral("isMe"));
    const auto values = JsonField::array(object, QStringLiteral("embedding"));
    const auto count = JsonField::number(object, QStringLiteral("updateCount"));
    const auto created = JsonField::number(object, QStringLiteral("createdAt"));
    const auto updated = JsonField::number(object, QStringLiteral("updatedAt"));
    const auto evidence = JsonField::string(object, QStringLiteral("evidenceTranscript"));
    // The fields below are dereferenced without another test, so this check has to come before the
    // first use of any of them.
    if (const auto error = JsonField::firstError(id, name, isMe, values, count, created, updated, evidence)) {
        return std::unexpected(*error);
    }
    // JSON numbers arrive as doubles, which hold every whole number up to 2^53; the bound also
    // keeps the cast to qint64 in range. 3.0 passes, while 3.5 truncates to 3 and fails.
    if (*count != std::trunc(*count) || std::abs(*count) > 9007199254740992.0) {
        return std::unexpected(QStringLiteral("\"updateCount\" is not a whole number"));
    }
    voice.embedding.reserve(std::size_t(values->size()));
    for (const QJsonValue& value : *values) {
        if (!value.isDouble()) {
            return std::unexpected(QStringLiteral("\"embedding\" holds a value that is not a number"));
        }
        voice.embedding.push_back(float(value.toDouble()));
    }
    voice.id = *id;
    voice.displayName = *name;
    voice.isMe = *isMe;
    voice.updateCount = qint64(*count);
    voice.createdAt = ReferenceDate::fromSecondsSinceReference(*created);
    voice.updatedAt = ReferenceDate::fromSecondsSinceReference(*updated);
    voice.evidenceTranscript = *evidence;
    return voice;
}

bool RecognizedVoiceProfile::isOrderedBefore(const RecognizedVoiceProfile& lhs, const RecognizedVoiceProfile& rhs)
{
    // Creation time decides only between equal update times. When both are equal neither voice
    // comes before the other, as a sort comparison requires.
    if (lhs.updatedAt != rhs.updatedAt) {
        return lhs.updatedAt > rhs.updatedAt;
    }
    return lhs.createdAt > rhs.createdAt;
}

void RecognizedVoiceProfile::sort(QList<RecognizedVoiceProfile>& voices)
{
    // Voices with both times equal keep the order they came in.
    std::stable_sort(voices.begin(), voices.end(), isOrderedBefore);
}
