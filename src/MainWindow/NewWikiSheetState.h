#pragma once
#include "Indexing/WikiKindProposal.h"
#include "Indexing/WikiKindSpec.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class MeetingWindowState;

// What the "New 2vo Vorez" sheet shows and does over the main window's state: the pending
// proposals (the window state's `wikiProposals`) with Dismiss and Approve, the suggestion run,
// and the form that defines a kind of the user's own. It owns no engine: it calls the window
// state's `onApproveWikiKind` and `onGenerateWikiProposals`, removes proposals through the kind
// registry and reloads the window's lists (`loadIndexes`) after each change.
//
// A kind the registry refuses is reported here: a refused proposal's row shows the refusal in
// place of "Building…", a refused custom kind shows it under the form, which keeps its fields.
//
// The suggestion run's answer is taken on the window state, so a run that ends after the sheet
// closed still reloads the window's lists; the sheet's own fields change only while it lives.
// Each presentation makes a fresh state. Every change emits `changed`. Main thread only.
class NewWikiSheetState : public QObject {
    Q_OBJECT

public:
    // The twelve icons a kind may take, in picker order.
    static const QStringList& iconChoices();
    static const QString& nothingNewMessage();
    static const QString& emptyListMessage();

    explicit NewWikiSheetState(MeetingWindowState& state, QObject* parent = nullptr);

    // The pending proposals, as the window state last loaded them.
    QList<WikiKindProposal> proposals() const;

    // "Dismiss": removes the proposal from the registry and reloads.
    void dismiss(const QString& slug);
    // "Approve" of a proposal's row.
    void approveProposal(const WikiKindSpec& kindSpec);
    // Marks the slug approved, hands the kind to `onApproveWikiKind` and reloads; gives the
    // registry's refusal, if any (the slug is then no longer marked).
    std::optional<QString> approve(const WikiKindSpec& kindSpec);
    // "Suggest 2vo Vorezs": does nothing without a suggestion closure or while a run is on.
    void generateProposals();
    // "Create 2vo Vorez": does nothing while `canCreate` is false.
    void create();

    bool isGenerating() const { return isGenerating_; }
    const std::optional<QString>& generateMessage() const { return generateMessage_; }
    bool isApproved(const QString& slug) const { return approvedSlugs_.contains(slug); }
    // "Couldn't add 2vo Vorez: …" for a proposal whose kind the registry refused.
    std::optional<QString> proposalRefusal(const QString& slug) const;
    // The same line for the last custom kind refused; cleared by the next Create.
    const std::optional<QString>& createRefusal() const { return createRefusal_; }
    // The empty-list text is shown.
    bool showsEmptyList() const;

    const QString& customName() const { return customName_; }
    const QString& customNoun() const { return customNoun_; }
    const QString& customHint() const { return customHint_; }
    const QString& customIcon() const { return customIcon_; }
    void setCustomName(const QString& value);
    void setCustomNoun(const QString& value);
    void setCustomHint(const QString& value);
    void setCustomIcon(const QString& value);
    // The name has a character other than spaces and tabs.
    bool canCreate() const;
    // The kind Create would send.
    WikiKindSpec customKindDefinition() const;

Q_SIGNALS:
    void changed();

private:
    static QString refusalLine(const QString& description);
    void reload();

    QPointer<MeetingWindowState> state_;
    bool isGenerating_ = false;
    std::optional<QString> generateMessage_;
    QSet<QString> approvedSlugs_;
    QHash<QString, QString> proposalRefusals_;
    std::optional<QString> createRefusal_;
    QString customName_;
    QString customNoun_;
    QString customHint_;
    QString customIcon_ = QStringLiteral("folder");
};
