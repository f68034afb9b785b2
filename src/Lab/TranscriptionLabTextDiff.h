#pragma once
#include "Lab/TranscriptionLabTextDiffSegment.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The lab's word diff: two texts become a list of unchanged, inserted and removed runs of words
// (a longest common subsequence of their white-space separated tokens, removal first on a tie),
// and a one-word removal directly followed by a one-word insertion is refined letter by letter
// when the two words share a letter. Tokens compare under canonical equivalence, never by case;
// an unchanged run shows the old text's form.
//
// Pure and callable from any thread. The table of the longest common subsequence is quadratic in
// the tokens, so equal leading tokens are matched first and a table that would still exceed
// `maximumTableCells` is not built: the diff then answers no segments (its client shows the new
// text unmarked), and a word pair whose letter table would exceed it stays at word level. The last
// few results are kept per (old, new) pair behind a mutex, since the pane asks again on every draw.
struct TranscriptionLabTextDiff {
    using Segment = TranscriptionLabTextDiffSegment;

    static constexpr std::int64_t maximumTableCells = 4'000'000;
    static constexpr int cachedResults = 8;

    static QList<Segment> segments(const QString& oldText, const QString& newText);
    // Every segment's text, each later one after one space when it asks for it; no marking.
    static QString renderedText(const QList<Segment>& segments);

    // Seams for tests and the benchmark.
    struct Testing {
        // The diff computed afresh, with or without matching the equal leading tokens first.
        static QList<Segment> uncachedSegments(const QString& oldText, const QString& newText, bool matchLeadingTokens);
        // How many diffs were computed (cache misses) and how many table cells were allocated.
        static std::uint64_t computations();
        static std::uint64_t tableCells();
        static void clearCache();
    };

private:
    static QStringList tokenize(const QString& text);
    // Absent when the table would exceed the cap.
    static std::optional<QList<Segment>> baseSegments(const QStringList& oldTokens, const QStringList& newTokens,
        const QString& separator, bool firstSegmentNeedsLeadingSpace, bool matchLeadingTokens);
    static void appendSegment(Segment::Kind kind, const QString& token, const QString& separator,
        bool firstSegmentNeedsLeadingSpace, QList<Segment>& segments);
    static bool containsWhitespace(const QString& text);
    static QList<Segment> refineSingleTokenReplacements(const QList<Segment>& segments, bool matchLeadingTokens);
    static QList<Segment> compute(const QString& oldText, const QString& newText, bool matchLeadingTokens);
};
