#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <expected>

// What one kind of dossier index means: its slug (also its folder name), the plural name shown
// in lists and prompts, the singular noun of one entry, its icon and the definition of one entry
// that guides extraction. `people` is built in and never stored; custom kinds live in the
// archive's "_kinds.json" (`WikiKindStore`).
struct WikiKindSpec {
    QString slug;
    QString displayName;
    QString entityNoun;
    QString iconSystemName;
    QString extractionHint;
    QDateTime createdAt;

    QString id() const { return slug; }

    static WikiKindSpec people();
    // A kind that is neither built in nor registered: its slug's "-"-separated words capitalised
    // as its name, "entry", "folder", no hint.
    static WikiKindSpec fallback(const QString& slug);
    // 0001-01-01T00:00:00Z, the creation date of the built-in and fallback kinds.
    static QDateTime distantPast();
    // The given icon when it is one of the twelve a custom kind may take, else "folder". The
    // built-in kind's "person.3" is not among them.
    static QString coercedIcon(const QString& icon);
    static const QStringList& allowedIcons();

    // The six keys, all required ("createdAt" an internet date-time); other keys are ignored.
    static std::expected<WikiKindSpec, QString> fromJson(const QJsonObject& object);
    // The six keys; "createdAt" as a whole-second UTC date-time with "Z".
    QJsonObject toJson() const;

    friend bool operator==(const WikiKindSpec&, const WikiKindSpec&) = default;
};
