/*
 * Backs the sheet that approves or dismisses suggested kinds, starts a suggestion run and collects
 * a custom kind. Proposal rows and the form both go through approve(), which calls the window
 * state's closure and reloads the lists; the callers then record the refusal text in their own
 * place. The window state is held weakly and tested before use, as it may be gone. A run keeps
 * isGenerating_ set until its answer comes back through a callback, and views learn of changes by
 * the changed() signal.
 */
#include "MainWindow/NewWikiSheetState.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/WikiKindStore.h"
#include "Support/FutureCallback.h"
#include "Support/UnicodeText.h"
#include "Wiki/WikiKindProposer.h"

#include <QDateTime>

const QStringList& NewWikiSheetState::iconChoices()
{
    return WikiKindSpec::allowedIcons();
}

const QString& NewWikiSheetState::nothingNewMessage()
{
    static const QString message = QStringLiteral("Nothing new to suggest \u2014 either too few meetings are digested "
                                                  "yet, or the existing 2vo Vorezs already cover the "
                                                  "archive.");
    return message;
}

const QString& NewWikiSheetState::emptyListMessage()
{
    static const QString message = QStringLiteral("No pending suggestions. The local model proposes 2vo Vorezs once it "
                                                  "has digested enough meetings \u2014 or ask it "
                                                  "now.");
    return message;
}

NewWikiSheetState::NewWikiSheetState(MeetingWindowState& state, QObject* parent)
    : QObject(parent)
    , state_(&state)
{
    // Proposals are not copied here, so the window state's signal is passed on for views to ask
    // proposals() again.
    connect(&state, &MeetingWindowState::wikiProposalsChanged, this, &NewWikiSheetState::changed);
}

QList<WikiKindProposal> NewWikiSheetState::proposals() const
{
    return state_ ? state_->wikiProposals() : QList<WikiKindProposal>();
}

void NewWikiSheetState::reload()
{
    if (state_) {
        state_->loadIndexes();
    }
}

QString NewWikiSheetState::refusalLine(const QString& description)
{
    return QStringLiteral("Couldn't add 2vo Vorez: ") + description;
}

// ---- Proposals --------------------------------------------------------------------------------

void NewWikiSheetState::dismiss(const QString& slug)
{
    // The proposal must leave the store before the lists are loaded again, or the reload could
    // still find it.
    WikiKindStore::shared()->removeProposal(slug);
    reload();
}

std::optional<QString> NewWikiSheetState::approve(const WikiKindSpec& kindSpec)
{
    // Marked before the closure runs, so isApproved() already holds for anything that asks during
    // the call; a refusal takes the mark back below.
    approvedSlugs_.insert(kindSpec.slug);
    std::optional<QString> refusal;
    if (state_ && state_->onApproveWikiKind) {
        refusal = state_->onApproveWikiKind(kindSpec);
    }
    if (refusal) {
        // nothing is building
        approvedSlugs_.remove(kindSpec.slug);
    }
    reload();
    Q_EMIT changed();
    return refusal;
}

void NewWikiSheetState::approveProposal(const WikiKindSpec& kindSpec)
{
    const std::optional<QString> refusal = approve(kindSpec);
    // approve() has already signalled, but before the refusal was stored here, so a second signal
    // follows. Approval after an earlier refusal clears the old line.
    if (refusal) {
        proposalRefusals_.insert(kindSpec.slug, refusalLine(*refusal));
    } else {
        proposalRefusals_.remove(kindSpec.slug);
    }
    Q_EMIT changed();
}

std::optional<QString> NewWikiSheetState::proposalRefusal(const QString& slug) const
{
    const auto found = proposalRefusals_.constFind(slug);
    if (found == proposalRefusals_.cend()) {
        return std::nullopt;
    }
    return *found;
}

bool NewWikiSheetState::showsEmptyList() const
{
    return proposals().isEmpty() && !isGenerating_;
}

// ---- Suggestion run ---------------------------------------------------------------------------

void NewWikiSheetState::generateProposals()
{
    if (!state_ || !state_->onGenerateWikiProposals || isGenerating_) {
        return;
    }
    isGenerating_ = true;
    generateMessage_.reset();
    Q_EMIT changed();

    // The answer lives on the window state: the lists are reloaded even once the sheet is gone.
    const QPointer<MeetingWindowState> windowState = state_;
    const QPointer<NewWikiSheetState> sheet(this);
    // The window state, not the sheet, is the callback's context, so closing the sheet does not
    // stop the reload. Both are captured as QPointers and tested before use, because a plain
    // pointer to a destroyed sheet would dangle.
    FutureCallback::whenFinished(state_->onGenerateWikiProposals(), windowState.data(),
        [windowState, sheet](QFuture<WikiKindProposer::Result> future) {
            const auto answer = FutureCallback::resultOf(future);
            std::optional<QString> message;
            // There are two levels: `answer` is empty when the future gave no result, while a
            // result may itself hold an error. Only the latter has a description of its own.
            if (answer && *answer) {
                if (windowState) {
                    windowState->loadIndexes();
                }
                // A run that brought proposals leaves the message empty, as the reloaded list
                // shows the outcome.
                if ((*answer)->isEmpty()) {
                    message = nothingNewMessage();
                }
            } else {
                const QString description = answer ? LocalStructuredLLM::errorDescription(answer->error())
                                                   : QStringLiteral("the run did not finish.");
                message = QStringLiteral("Suggestion run failed: ") + description;
            }
            if (sheet) {
                sheet->generateMessage_ = message;
                sheet->isGenerating_ = false;
                Q_EMIT sheet->changed();
            }
        });
}

// ---- Custom kind ------------------------------------------------------------------------------

void NewWikiSheetState::setCustomName(const QString& value)
{
    // Equal text raises no signal, so a field that writes back what it was just given cannot start
    // a loop.
    if (customName_ != value) {
        customName_ = value;
        Q_EMIT changed();
    }
}

void NewWikiSheetState::setCustomNoun(const QString& value)
{
    if (customNoun_ != value) {
        customNoun_ = value;
        Q_EMIT changed();
    }
}

void NewWikiSheetState::setCustomHint(const QString& value)
{
    if (customHint_ != value) {
        customHint_ = value;
        Q_EMIT changed();
    }
}

void NewWikiSheetState::setCustomIcon(const QString& value)
{
    if (customIcon_ != value) {
        customIcon_ = value;
        Q_EMIT changed();
    }
}

bool NewWikiSheetState::canCreate() const
{
    return !UnicodeText::trimmedBlanks(customName_).isEmpty();
}

// Builds the kind from the trimmed form fields: with the name " Board Games " and the noun " Game
// " the display name is "Board Games" and the noun "game". The slug is made from the trimmed name,
// so outer blanks do not alter it. createdAt is the time of this call, not of the approval.
WikiKindSpec NewWikiSheetState::customKindDefinition() const
{
    const QString name = UnicodeText::trimmedBlanks(customName_);
    WikiKindSpec kindSpec;
    kindSpec.slug = MarkdownArchivePaths::slugForIndexEntry(name);
    kindSpec.displayName = name;
    kindSpec.entityNoun = UnicodeText::trimmedBlanks(customNoun_).toLower();
    kindSpec.iconSystemName = customIcon_;
    kindSpec.extractionHint = UnicodeText::trimmedBlanks(customHint_);
    kindSpec.createdAt = QDateTime::currentDateTimeUtc();
    return kindSpec;
}

void NewWikiSheetState::create()
{
    if (!canCreate()) {
        return;
    }
    const std::optional<QString> refusal = approve(customKindDefinition());
    if (refusal) {
        createRefusal_ = refusalLine(*refusal);
    } else {
        // Success empties the texts for the next kind but keeps the chosen icon; a refusal skips
        // this, so the user can correct the fields.
        createRefusal_.reset();
        customName_.clear();
        customNoun_.clear();
        customHint_.clear();
    }
    Q_EMIT changed();
}
