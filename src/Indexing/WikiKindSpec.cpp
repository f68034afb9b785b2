#include "Indexing/WikiKindSpec.h"

#include "Support/InternetDateTime.h"
#include "Support/JsonField.h"

#include <QStringList>
#include <QTimeZone>

WikiKindSpec WikiKindSpec::people()
{
    // The values are matched to the fields by position, so reordering the struct's members would
    // silently mix up these texts.
    return WikiKindSpec {
        QStringLiteral("people"),
        QStringLiteral("People"),
        QStringLiteral("person"),
        QStringLiteral("person.3"),
        QStringLiteral("A specific human being: a calendar attendee, a meeting participant, or a person mentioned by "
                       "name in the discussion. Not generic roles (\"the lawyer\") unless a name is attached."),
        distantPast(),
    };
}

WikiKindSpec WikiKindSpec::fallback(const QString& slug)
{
    QStringList words;
    // Empty pieces are skipped, so "open--source-TOOLS" becomes "Open Source Tools". An empty slug
    // gives an empty name.
    for (const QString& piece : slug.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        words.append(piece.left(1).toUpper() + piece.mid(1).toLower());
    }
    return WikiKindSpec { slug, words.join(QLatin1Char(' ')), QStringLiteral("entry"), QStringLiteral("folder"),
        QString(), distantPast() };
}

QDateTime WikiKindSpec::distantPast()
{
    // UTC is stated explicitly so that the moment does not depend on the machine's time zone.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

const QStringList& WikiKindSpec::allowedIcons()
{
    // Built once on first use and kept for the life of the program, which is why a reference can
    // be returned.
    static const QStringList icons {
        QStringLiteral("building.2"),
        QStringLiteral("briefcase"),
        QStringLiteral("folder"),
        QStringLiteral("lightbulb"),
        QStringLiteral("cpu"),
        QStringLiteral("banknote"),
        QStringLiteral("chart.line.uptrend.xyaxis"),
        QStringLiteral("person.2.wave.2"),
        QStringLiteral("shippingbox"),
        QStringLiteral("tag"),
        QStringLiteral("globe"),
        QStringLiteral("book"),
    };
    return icons;
}

QString WikiKindSpec::coercedIcon(const QString& icon)
{
    // The match is exact and case-sensitive, so "Globe" becomes "folder".
    return allowedIcons().contains(icon) ? icon : QStringLiteral("folder");
}

QJsonObject WikiKindSpec::toJson() const
{
    return QJsonObject {
        { QStringLiteral("slug"), slug },
        { QStringLiteral("displayName"), displayName },
        { QStringLiteral("entityNoun"), entityNoun },
        { QStringLiteral("iconSystemName"), iconSystemName },
        { QStringLiteral("extractionHint"), extractionHint },
        { QStringLiteral("createdAt"), InternetDateTime::format(createdAt) },
    };
}

std::expected<WikiKindSpec, QString> WikiKindSpec::fromJson(const QJsonObject& object)
{
    const auto slug = JsonField::string(object, QStringLiteral("slug"));
    const auto displayName = JsonField::string(object, QStringLiteral("displayName"));
    const auto entityNoun = JsonField::string(object, QStringLiteral("entityNoun"));
    const auto icon = JsonField::string(object, QStringLiteral("iconSystemName"));
    const auto hint = JsonField::string(object, QStringLiteral("extractionHint"));
    const auto createdAtText = JsonField::string(object, QStringLiteral("createdAt"));
    // All six are read first and checked together; the dereferences further down are valid only
    // after this test.
    if (const auto error = JsonField::firstError(slug, displayName, entityNoun, icon, hint, createdAtText)) {
        return std::unexpected(*error);
    }
    const auto createdAt = InternetDateTime::parse(*createdAtText);
    if (!createdAt) {
        return std::unexpected(QStringLiteral("\"createdAt\" is not an internet date-time"));
    }
    // The icon is taken as stored: `coercedIcon` is not applied here, so a caller that needs an
    // allowed icon has to call it.
    return WikiKindSpec { *slug, *displayName, *entityNoun, *icon, *hint, *createdAt };
}
