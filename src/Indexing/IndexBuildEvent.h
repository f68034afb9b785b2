/*
 * Carries one message of a build as a variant over eight case structs, so sender and reader share
 * a single type for the whole stream. The factories wrap their arguments in a case struct, the
 * implicit constructor moves it into the variant, and readers get it back by type through `as` or
 * take the whole variant from `value`. Two events are equal when they hold the same case with
 * equal fields.
 */
#pragma once
#include "Indexing/IndexBuildEstimate.h"
#include "QA/QAUsage.h"

#include <QString>

#include <type_traits>
#include <variant>

// One step of a full index build, as a build stream sends it. `Status` also carries failures
// that do not stop the build; `Error` is a failed build; each `Usage` holds the run's totals so
// far.
class IndexBuildEvent {
public:
    struct Estimating {
        friend bool operator==(const Estimating&, const Estimating&) = default;
    };
    struct Estimated {
        IndexBuildEstimate estimate;
        friend bool operator==(const Estimated&, const Estimated&) = default;
    };
    struct Status {
        QString text;
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct EntryWritten {
        QString slug;
        // May be empty: the cloud builder sends only the slug.
        QString canonicalName;
        friend bool operator==(const EntryWritten&, const EntryWritten&) = default;
    };
    struct MeetingsProcessed {
        int processed = 0;
        int total = 0;
        friend bool operator==(const MeetingsProcessed&, const MeetingsProcessed&) = default;
    };
    struct Usage {
        QAUsage usage;
        friend bool operator==(const Usage&, const Usage&) = default;
    };
    struct Error {
        QString message;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct Completed {
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    using Value = std::variant<Estimating, Estimated, Status, EntryWritten, MeetingsProcessed, Usage, Error, Completed>;

    // Being implicit, this lets the factories return a bare case struct; the constraint turns away
    // types the variant cannot be built from.
    template <class Case>
    requires std::is_constructible_v<Value, Case> IndexBuildEvent(Case value)
        : value_(std::move(value))
    {
    }

    static IndexBuildEvent estimating() { return Estimating {}; }
    static IndexBuildEvent estimated(const IndexBuildEstimate& estimate) { return Estimated { estimate }; }
    static IndexBuildEvent status(const QString& text) { return Status { text }; }
    static IndexBuildEvent entryWritten(const QString& slug, const QString& canonicalName)
    {
        return EntryWritten { slug, canonicalName };
    }
    static IndexBuildEvent meetingsProcessed(int processed, int total)
    {
        return MeetingsProcessed { processed, total };
    }
    static IndexBuildEvent usage(const QAUsage& usage) { return Usage { usage }; }
    static IndexBuildEvent error(const QString& message) { return Error { message }; }
    static IndexBuildEvent completed() { return Completed {}; }

    const Value& value() const { return value_; }
    // Null when the event holds another case. The pointer leads into this event, so it must not
    // outlive it.
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

    friend bool operator==(const IndexBuildEvent&, const IndexBuildEvent&) = default;

private:
    Value value_;
};
