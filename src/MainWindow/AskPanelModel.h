#pragma once
#include "MainWindow/AskPanelWindow.h"
#include "MainWindow/QAAttachment.h"
#include "QA/QAEvent.h"
#include "QA/QATranscript.h"
#include "QA/QATurn.h"
#include "Support/EventStream.h"
#include "Support/FileVersion.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class IndexBuilding;
class WorkspaceService;
struct MergeDossierResult;

// The ask panel of the main window without its widgets: the question field, the conversation
// thread and its streaming run, the trace of the run, the attachments of the next question and
// their picker, the links of answers and the merge of an answer into a dossier. The root view
// owns it and forwards the panel's members to it; the window state reaches it only through an
// `AskPanelWindow`.
//
// At most one run: the stream `onAskQuestion` gives is consumed on the main thread, each event
// updates the turn found by its id (a cleared thread just skips it) and lands in the trace.
// Stopping cancels the stream (`EventStream::cancel`), which ends the run as a finished one.
// A pending question or scoped question of the window state is asked when it arrives while the
// panel is idle; one that arrives during a run stays pending and is not asked later.
//
// A dossier target of the window state counts only once a question was accepted after it was
// set, so an answer already on screen when a dossier's "Tell me about …" had to wait is never
// offered for a merge. Links stay inside the archive: a "meeting" link to a dossier file opens
// the dossier, and an absolute path or one that leaves the archive is discarded. Of other links
// only web (http, https) and file links go to the desktop's handler; the rest are discarded.
//
// Errors of the panel's actions are written into the thread, never shown elsewhere. Main thread.
class AskPanelModel : public QObject {
    Q_OBJECT

public:
    enum class LinkResult { handled, discarded, systemAction };

    struct Options {
        // Opens the links that are not the app's own; the installed desktop service when none.
        std::shared_ptr<WorkspaceService> workspace;
        // The time stamped on a merged dossier.
        std::function<QDateTime()> clock;
    };

    static QString noClosureAnswer()
    {
        return QStringLiteral("Could not answer — download a wired local model in Settings → Models.");
    }
    static QString noAnswerText()
    {
        return QStringLiteral("No answer returned. Check the trace for what was searched.");
    }
    static QString contextReferencesPreamble()
    {
        return QStringLiteral("Context references — please read these as primary sources for the question:\n");
    }

    explicit AskPanelModel(std::shared_ptr<AskPanelWindow> window, Options options = {}, QObject* parent = nullptr);
    ~AskPanelModel() override;

    // ---- State ---------------------------------------------------------------------------------
    const QString& qaQuestion() const { return qaQuestion_; }
    // The field's text as the user edits it: a text ending in "@" while the picker is closed
    // loses that "@" and opens the picker.
    void setQaQuestion(const QString& text);
    const QList<QATurn>& qaThread() const { return qaThread_; }
    bool qaIsLoading() const { return qaIsLoading_; }
    const QString& qaStatusLine() const { return qaStatusLine_; }
    bool qaTraceExpanded() const { return qaTraceExpanded_; }
    void setQaTraceExpanded(bool expanded);
    QATranscript& qaTranscript() { return transcript_; }
    const QATranscript& qaTranscript() const { return transcript_; }
    bool hasCurrentQATask() const { return currentQATask_ != nullptr; }
    const QList<QAAttachment>& qaAttachments() const { return qaAttachments_; }
    bool showQAMentionSheet() const { return showQAMentionSheet_; }
    void setShowQAMentionSheet(bool show);
    bool isApplyingDossier() const { return isApplyingDossier_; }
    double qaResponseHeight() const { return qaResponseHeight_; }
    void setQaResponseHeight(double height);

    // ---- Asking --------------------------------------------------------------------------------
    // Asks the display question (else the field's text), sending the override (else the
    // question with the attachments' preamble) and the finished turns as history.
    void askAcrossMeetings(const std::optional<QString>& displayQuestion = std::nullopt,
        const std::optional<QString>& agentQuestionOverride = std::nullopt);
    // Cancels the run in progress.
    void stop();
    void startNewQAConversation();

    // ---- Attachments ---------------------------------------------------------------------------
    // The picker's choice, made relative to the archive folder; nothing outside it or for an id
    // already attached.
    void pickAttachment(const CommandKHaystackEntry& entry);
    void removeAttachment(const QString& id);

    // ---- Links, errors and the dossier merge ---------------------------------------------------
    // An answer's link: "vq:" links open the archive's notes, pages and dossiers as tabs; web,
    // file and "mailto:" links go to the desktop; any other scheme is refused with a warning in
    // the log ("vorntsaffel.askpanel.links").
    LinkResult handleAnswerLink(const QUrl& url);
    void appendErrorToActiveTurn(const QString& message);
    // Whether the apply bar is offered: a dossier target answered since it was set, a last answer
    // with text, and no run.
    bool canOfferDossierApply() const;
    void applyDossier(const AskPanelWindow::PendingDossierApply& pending);

Q_SIGNALS:
    void qaQuestionChanged();
    void qaThreadChanged();
    void qaIsLoadingChanged();
    void qaStatusLineChanged();
    void qaTraceExpandedChanged();
    void qaAttachmentsChanged();
    void showQAMentionSheetChanged();
    void isApplyingDossierChanged();
    void qaResponseHeightChanged();
    // The dossier target changed or was answered (the apply bar's condition).
    void dossierApplyOfferChanged();

private:
    void assignQuestion(const QString& text);
    void setLoading(bool loading);
    void setStatusLine(const QString& line);
    void setApplying(bool applying);
    QATurn* turn(const QUuid& id);
    void consume(const QUuid& turnID, const QAEvent& event);
    void endRun(const QUuid& turnID);
    void failRun(const QUuid& turnID, const QString& description);
    void finishRunState();
    void handlePendingQAPrompt();
    void handlePendingScopedQAPrompt();
    void handlePendingDossierApply();
    LinkResult openArchiveLink(const QString& host, const QString& path);
    void finishApply(const std::shared_ptr<IndexBuilding>& builder, const AskPanelWindow::PendingDossierApply& pending,
        const QString& file, const QString& answer, const MergeDossierResult& merged,
        const std::optional<FileVersion>& versionAtStart);

    std::shared_ptr<AskPanelWindow> window_;
    Options options_;

    QString qaQuestion_;
    QList<QATurn> qaThread_;
    bool qaIsLoading_ = false;
    QString qaStatusLine_;
    bool qaTraceExpanded_ = false;
    QATranscript transcript_;
    std::shared_ptr<EventStream<QAEvent>> currentQATask_;
    QList<QAAttachment> qaAttachments_;
    bool showQAMentionSheet_ = false;
    bool isApplyingDossier_ = false;
    double qaResponseHeight_ = 360;
    // A question was accepted since the dossier target was last set.
    bool dossierTargetAnswered_ = false;
};
