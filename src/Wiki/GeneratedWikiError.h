#pragma once
#include "Cleanup/LocalStructuredLLM.h"

#include <QString>

#include <optional>

// Why a wiki generation run ended without a result: a meeting outside the archive (domain
// "GeneratedWikiEngine", code 1), a note that could not be read, a failed model call (its
// failure kept), a cancelled run, or a folder or page that could not be written.
struct GeneratedWikiError {
    enum class Kind { outsideArchive, unreadableNote, model, cancelled, write };

    Kind kind = Kind::write;
    QString domain;
    int code = 0;
    QString description;
    std::optional<LocalStructuredLLM::Failure> modelFailure;

    QString localizedDescription() const { return description; }
    bool isCancellation() const { return kind == Kind::cancelled; }

    static GeneratedWikiError outsideArchive();
    static GeneratedWikiError unreadableNote(const QString& description);
    static GeneratedWikiError model(const LocalStructuredLLM::Failure& failure);
    static GeneratedWikiError cancelled();
    static GeneratedWikiError write(const QString& description);

    bool operator==(const GeneratedWikiError&) const = default;
};
