#pragma once
#include <QHashFunctions>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

// A form the speech recognizer tends to produce (`wrong`) and the form the user wants instead
// (`right`). Equality is exact but canonical: letter case counts, canonically equivalent
// spellings (a precomposed letter and its decomposed form) are equal.
struct MisheardReplacement {
    QString wrong;
    QString right;

    friend bool operator==(const MisheardReplacement& a, const MisheardReplacement& b)
    {
        return a.wrong.normalized(QString::NormalizationForm_C) == b.wrong.normalized(QString::NormalizationForm_C)
            && a.right.normalized(QString::NormalizationForm_C) == b.right.normalized(QString::NormalizationForm_C);
    }

    // {"wrong": …, "right": …}
    QJsonObject toJson() const { return { { QStringLiteral("wrong"), wrong }, { QStringLiteral("right"), right } }; }
    static std::optional<MisheardReplacement> fromJson(const QJsonObject& object)
    {
        const auto w = object.value(QStringLiteral("wrong"));
        const auto r = object.value(QStringLiteral("right"));
        if (!w.isString() || !r.isString()) {
            return std::nullopt;
        }
        return MisheardReplacement { w.toString(), r.toString() };
    }
};

inline size_t qHash(const MisheardReplacement& r, size_t seed = 0) noexcept
{
    return qHashMulti(
        seed, r.wrong.normalized(QString::NormalizationForm_C), r.right.normalized(QString::NormalizationForm_C));
}

Q_DECLARE_METATYPE(MisheardReplacement)
