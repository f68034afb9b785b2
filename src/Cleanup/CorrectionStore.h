#pragma once
#include "Cleanup/MisheardReplacement.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class UserDefaults;

// The user's two correction lists: preferred transcriptions (kept exactly as written by
// cleanup) and commonly misheard replacements. The user edits each as free text, one entry per
// line; the store keeps that text verbatim (the draft), derives the list from it on every change
// and persists only the drafts ("preferredTranscriptionsDraft", "commonlyMisheardDraft").
// Main thread only.
class CorrectionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList preferredTranscriptions READ preferredTranscriptions NOTIFY preferredTranscriptionsChanged)
    Q_PROPERTY(QList<MisheardReplacement> commonlyMisheard READ commonlyMisheard NOTIFY commonlyMisheardChanged)
    Q_PROPERTY(QString preferredTranscriptionsDraft READ preferredTranscriptionsDraft NOTIFY
            preferredTranscriptionsDraftChanged)
    Q_PROPERTY(QString commonlyMisheardDraft READ commonlyMisheardDraft NOTIFY commonlyMisheardDraftChanged)

public:
    static constexpr const char* preferredTranscriptionsKey = "preferredTranscriptionsDraft";
    static constexpr const char* commonlyMisheardKey = "commonlyMisheardDraft";

    // Reads both drafts (a missing key is an empty draft) and parses them; writes nothing.
    explicit CorrectionStore(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

    const QStringList& preferredTranscriptions() const { return preferredTranscriptions_; }
    const QList<MisheardReplacement>& commonlyMisheard() const { return commonlyMisheard_; }
    const QString& preferredTranscriptionsDraft() const { return preferredTranscriptionsDraft_; }
    const QString& commonlyMisheardDraft() const { return commonlyMisheardDraft_; }

    // The settings editors bind to these: reading gives the draft, writing applies a new draft.
    QString preferredTranscriptionsText() const { return preferredTranscriptionsDraft_; }
    void setPreferredTranscriptionsText(const QString& text) { updatePreferredTranscriptions(text); }
    QString commonlyMisheardText() const { return commonlyMisheardDraft_; }
    void setCommonlyMisheardText(const QString& text) { updateCommonlyMisheard(text); }

    // The custom words of window-text recognition: the preferred transcriptions.
    QStringList preferredOCRCustomWords() const { return preferredTranscriptions_; }

    void updatePreferredTranscriptions(const QString& text);
    void updateCommonlyMisheard(const QString& text);
    // Adds one pair as a new line of the misheard draft, unless a side is empty or an equal pair
    // is already listed. Callers trim both sides first.
    void appendCommonlyMisheard(const MisheardReplacement& replacement);

    // The parsers: lines split at each of the seven line-break characters and trimmed, empty
    // lines dropped, duplicates removed (first kept).
    static QStringList parsePreferredTranscriptions(const QString& text);
    static QList<MisheardReplacement> parseCommonlyMisheard(const QString& text);

Q_SIGNALS:
    void preferredTranscriptionsChanged();
    void commonlyMisheardChanged();
    void preferredTranscriptionsDraftChanged();
    void commonlyMisheardDraftChanged();

private:
    void persistPreferredTranscriptions();
    void persistCommonlyMisheard();
    static QStringList trimmedLines(const QString& text);
    template <class T> static QList<T> uniqueValues(const QList<T>& values);

    QStringList preferredTranscriptions_;
    QList<MisheardReplacement> commonlyMisheard_;
    QString preferredTranscriptionsDraft_;
    QString commonlyMisheardDraft_;
    std::shared_ptr<UserDefaults> defaults_;
};
