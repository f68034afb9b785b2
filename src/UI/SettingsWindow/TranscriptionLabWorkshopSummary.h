#pragma once
#include "Lab/TranscriptionLabEntry.h"
#include "UI/SettingsWindow/TranscriptionLabMetadataItem.h"

#include <QList>
#include <QWidget>

class AdaptiveRowLayout;

// The top card of a recording's workshop: the title "Transcript workshop" beside three status
// pills (transcribed, tagged, cleaned or cleanup fallback; the pills move under the title when
// the row does not fit), the recording's metadata line and the settings notice.
class TranscriptionLabWorkshopSummary : public QWidget {
    Q_OBJECT

public:
    TranscriptionLabWorkshopSummary(
        TranscriptionLabEntry entry, QString speechModelName, bool hasOriginalDiarization, QWidget* parent = nullptr);

    const TranscriptionLabEntry& entry() const { return entry_; }
    const QString& speechModelName() const { return speechModelName_; }
    bool hasOriginalDiarization() const { return hasOriginalDiarization_; }

    // The metadata of both summary cards: "Recorded" (the locale's medium date and short time),
    // "Duration" ("12.3s"), "Speech" (the given name) and "Cleanup" (the entry's cleanup model).
    static QList<TranscriptionLabMetadataItem> metadataItems(
        const TranscriptionLabEntry& entry, const QString& speechName);

    AdaptiveRowLayout* headerLayout() const { return headerLayout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TranscriptionLabEntry entry_;
    QString speechModelName_;
    bool hasOriginalDiarization_;
    AdaptiveRowLayout* headerLayout_ = nullptr;
};
