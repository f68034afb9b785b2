#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

// Decides whether a name found in a meeting already has a page or dossier under another written
// form, and the one folding of names that the wiki uses to compare names, topics and claims.
// Pure functions of their arguments (and of Unicode data); no state, no caches; any thread.
struct WikiEntityResolver {
    // Canonical name -> the other written forms recorded for it. The order has no meaning.
    using Snapshot = QMap<QString, QStringList>;

    // The answer of `resolve`: one canonical name, several equally fitting ones, or none.
    class Resolution {
    public:
        struct Match {
            QString canonicalName;
            bool operator==(const Match&) const = default;
        };
        struct Ambiguous {
            // sorted ascending by code points
            QStringList candidates;
            bool operator==(const Ambiguous&) const = default;
        };
        struct NoMatch {
            bool operator==(const NoMatch&) const = default;
        };
        using Value = std::variant<Match, Ambiguous, NoMatch>;

        static Resolution match(QString canonicalName) { return Resolution(Match { std::move(canonicalName) }); }
        static Resolution ambiguous(QStringList candidates) { return Resolution(Ambiguous { std::move(candidates) }); }
        static Resolution noMatch() { return Resolution(NoMatch {}); }

        const Value& value() const { return value_; }
        bool isMatch() const { return std::holds_alternative<Match>(value_); }
        bool isAmbiguous() const { return std::holds_alternative<Ambiguous>(value_); }
        bool isNoMatch() const { return std::holds_alternative<NoMatch>(value_); }
        // The matched canonical name; empty unless `isMatch()`.
        QString canonicalName() const;
        // The ambiguous candidates; empty unless `isAmbiguous()`.
        QStringList candidates() const;
        bool operator==(const Resolution&) const = default;

    private:
        explicit Resolution(Value value)
            : value_(std::move(value))
        {
        }
        Value value_;
    };

    // Case- and accent-folded text whose runs of anything but letters, marks, numbers, space
    // separators and tabs become single spaces, trimmed: "  Bramwick-Ostel, Inc. " -> "bramwick ostel inc".
    static QString normalize(const QString& text);
    // Levenshtein distance over user-perceived characters; canonically equivalent characters are equal.
    static int editDistance(const QString& a, const QString& b);
    // The distance when it is at most `bound`; otherwise some number above the bound (found sooner).
    static int editDistance(const QString& a, const QString& b, int bound);
    // Exact pass (canonical names and aliases), then token-subset pass, then (names of six
    // characters or more) an edit-distance pass over canonical names only.
    static Resolution resolve(const QString& name, const Snapshot& snapshot);
    // A snapshot with its names normalised, for resolving many names against one snapshot.
    struct Prepared {
        struct Entry {
            QString canonical;
            QString normalized;
            QStringList normalizedAliases;
        };
        std::vector<Entry> entries;
    };
    static Prepared prepare(const Snapshot& snapshot);
    // The same answer as resolving against the snapshot that was prepared.
    static Resolution resolve(const QString& name, const Prepared& prepared);

    // Ascending by the code points of the canonically composed texts.
    static bool codePointLess(const QString& a, const QString& b);
};
