#pragma once
#include <QHashFunctions>
#include <QString>

#include <optional>

// One file of the archive listing: a note of a first-level folder or a table of an exported
// spreadsheet base. A value; any thread.
struct MeetingHistoryEntry {
    // Where the file comes from: an ordinary note (`meeting`), a note imported from Granola
    // (`granola`) or a table exported from the spreadsheet base of a name (`airtable`).
    class SourceKind {
    public:
        enum class Case { meeting, granola, airtable };

        static SourceKind meeting() { return SourceKind(Case::meeting, QString()); }
        static SourceKind granola() { return SourceKind(Case::granola, QString()); }
        static SourceKind airtable(QString baseName) { return SourceKind(Case::airtable, std::move(baseName)); }

        Case kind() const { return case_; }
        // The base's name for `airtable`; none otherwise.
        std::optional<QString> baseName() const
        {
            return case_ == Case::airtable ? std::optional<QString>(baseName_) : std::nullopt;
        }

        friend bool operator==(const SourceKind&, const SourceKind&) = default;
        friend size_t qHash(const SourceKind& kind, size_t seed = 0)
        {
            return qHashMulti(seed, static_cast<int>(kind.case_), kind.baseName_);
        }

    private:
        SourceKind(Case kind, QString baseName)
            : case_(kind)
            , baseName_(std::move(baseName))
        {
        }

        Case case_;
        QString baseName_;
    };

    QString id; // equal to fileURL
    QString name;
    // The group's key: the folder's name for notes, "Airtable: " and the base's name for tables.
    QString dateFolder;
    QString fileURL;
    SourceKind sourceKind = SourceKind::meeting();

    bool isGranola() const { return sourceKind.kind() == SourceKind::Case::granola; }
    bool isAirtable() const { return sourceKind.kind() == SourceKind::Case::airtable; }

    friend bool operator==(const MeetingHistoryEntry&, const MeetingHistoryEntry&) = default;
    friend size_t qHash(const MeetingHistoryEntry& entry, size_t seed = 0)
    {
        return qHashMulti(seed, entry.id, entry.name, entry.dateFolder, entry.fileURL, entry.sourceKind);
    }
};
