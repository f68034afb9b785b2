#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "App/AirtableTablePreview.h"
#include <functional>
#include <memory>

// A read-only table of one exported Airtable CSV file.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class AirtableTablePreviewView : public HostedViewPlaceholder {
public:
    explicit AirtableTablePreviewView(AirtableTablePreview table, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("AirtableTablePreviewView"), parent)
    {
        table_ = std::move(table);
        setDetail(table_.name);
    }

    const AirtableTablePreview& table() const { return table_; }

private:
    AirtableTablePreview table_;
};
