#pragma once
#include "Lab/TranscriptionLabCleanupTranscript.h"

#include <QObject>
#include <QPointer>

class QWidget;

// Owns the "Cleanup Transcript" window: for the transcription lab's latest cleanup re-run, the
// exact system prompt and user message sent to the cleanup model and the raw text it returned.
// The window is made on the first show and kept for the whole run; closing it ("Done",
// Ctrl+Return or the close button) only hides it. Main thread.
class CleanupTranscriptWindowController : public QObject {
    Q_OBJECT

public:
    static QString fallbackText()
    {
        return QStringLiteral(
            "Cleanup fell back because the selected model was unavailable or returned no usable output.");
    }

    explicit CleanupTranscriptWindowController(QObject* parent = nullptr);
    ~CleanupTranscriptWindowController() override;

    // Shows the window with this transcript (made on first use), raised and activated.
    void show(const TranscriptionLabCleanupTranscript& transcript);
    // Hides the window, if there is one.
    void dismiss();

    QWidget* window() const { return window_; }
    // The current content of the window.
    QWidget* hostingController() const { return hostingController_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeView(const TranscriptionLabCleanupTranscript& transcript);

    QPointer<QWidget> window_;
    QPointer<QWidget> hostingController_;
};
