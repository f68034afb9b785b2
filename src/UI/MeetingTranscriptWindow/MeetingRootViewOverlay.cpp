// The root view's 2vo Vorez generation overlay: the scaled console, the minimised strip, and
// stopping a run.
#include "UI/MeetingTranscriptWindow/MeetingRootView.h"

#include "App/MeetingWindowState.h"
#include "MainWindow/WikiGenerationRun.h"
#include "UI/MeetingTranscriptWindow/WikiGenerationConsoleSheet.h"
#include "UI/MeetingTranscriptWindow/WikiGenerationOverlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// Replaces the run the overlay follows; null dismisses what is shown. The minimised flag is left
// as it is, so callers that end a run reset it first.
void MeetingRootView::setWikiGenerationRun(std::shared_ptr<WikiGenerationRun> run)
{
    // The old run may live on in other owners, such as the button handlers that captured it, and
    // its signals must no longer redraw this view.
    if (wikiGenerationRun_) {
        disconnect(wikiGenerationRun_.get(), nullptr, this, nullptr);
    }
    wikiGenerationRun_ = std::move(run);
    if (wikiGenerationRun_) {
        // the minimised strip offers "Stop" while the run runs and "Close" after
        connect(wikiGenerationRun_.get(), &WikiGenerationRun::isRunningChanged, this, [this] {
            if (isWikiGenerationMinimized_) {
                updateOverlay();
            }
        });
    }
    updateOverlay();
}

void MeetingRootView::setWikiGenerationMinimized(bool minimized)
{
    isWikiGenerationMinimized_ = minimized;
    updateOverlay();
}

// Stops the run but keeps it set, so the full console comes back with the failed run until it is
// closed.
void MeetingRootView::cancelWikiGeneration(const std::shared_ptr<WikiGenerationRun>& run)
{
    run->cancelReviewIfNeeded();
    if (wikiGenerationTaskCancel) {
        wikiGenerationTaskCancel();
    }
    run->fail(QStringLiteral("Cancelled"));
    state_->setIsGeneratingMeetingWiki(false);
    // Dropped after use, so that a second cancel does not call it again.
    wikiGenerationTaskCancel = nullptr;
    setWikiGenerationMinimized(false);
}

QWidget* MeetingRootView::minimizedWikiGenerationStrip(const std::shared_ptr<WikiGenerationRun>& run)
{
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("minimizedWikiGenerationStrip"));
    strip->setMaximumWidth(720);
    strip->setAutoFillBackground(true);
    strip->setStyleSheet(QStringLiteral("#minimizedWikiGenerationStrip { background: rgba(13, 15, 15, 245); "
                                        "border: 1px solid rgba(255, 149, 0, 82); border-radius: 8px; } "
                                        "#minimizedWikiGenerationStrip QLabel { color: white; }"));
    auto* row = new QHBoxLayout(strip);
    row->setSpacing(12);
    row->setContentsMargins(14, 10, 14, 10);
    auto* title = new QLabel(minimizedWikiGenerationTitle(*run));
    title->setObjectName(QStringLiteral("minimizedWikiGenerationTitle"));
    title->setAccessibleName(title->text());
    row->addWidget(title, 1);
    auto* restore = new QPushButton(QStringLiteral("Restore"));
    restore->setObjectName(QStringLiteral("restoreWikiGeneration"));
    restore->setAccessibleName(restore->text());
    connect(restore, &QPushButton::clicked, this, [this] { setWikiGenerationMinimized(false); });
    row->addWidget(restore);
    // The choice is made once, when the strip is built; updateOverlay builds a new strip when the
    // running state changes.
    if (run->isRunning()) {
        auto* stop = new QPushButton(QStringLiteral("Stop"));
        stop->setObjectName(QStringLiteral("stopWikiGeneration"));
        stop->setAccessibleName(stop->text());
        connect(stop, &QPushButton::clicked, this, [this, run] { cancelWikiGeneration(run); });
        row->addWidget(stop);
    } else {
        auto* close = new QPushButton(QStringLiteral("Close"));
        close->setObjectName(QStringLiteral("closeWikiGeneration"));
        close->setAccessibleName(close->text());
        connect(close, &QPushButton::clicked, this, [this] {
            // Set directly, because setWikiGenerationMinimized(false) would bring up the console
            // just before the run is removed.
            isWikiGenerationMinimized_ = false;
            setWikiGenerationRun(nullptr);
        });
        row->addWidget(close);
    }
    return strip;
}

// Brings the overlay and the strip in line with the run and the minimised flag. No run fades the
// console out, a batch run or one not minimised gets the console, and any other run gets the
// strip.
void MeetingRootView::updateOverlay()
{
    if (strip_ != nullptr) {
        strip_->hide();
        // Deleted later because the call may come from one of the strip's own buttons.
        strip_->deleteLater();
        strip_ = nullptr;
    }
    const std::shared_ptr<WikiGenerationRun> run = wikiGenerationRun_;
    // the console of the run already shown stays (its terminal, scroll position and focus)
    auto* shown = dynamic_cast<WikiGenerationConsoleSheet*>(overlay_->console());
    // A batch run ignores the minimised flag, so its console is kept. Minimising a single run
    // drops its console, and restoring it builds a new one.
    const bool keepsConsole = run && shown != nullptr && shown->run() == run && (run->isBatch() || !isWikiGenerationMinimized_);
    if (!run) {
        overlay_->fadeOut();
        return;
    }
    if (!keepsConsole) {
        overlay_->clear();
    }
    if (run->isBatch() || !isWikiGenerationMinimized_) {
        auto* console = keepsConsole ? shown : new WikiGenerationConsoleSheet(run);
        // Set on each pass, for a kept console as well as a new one.
        console->onCancel = [this, run] { cancelWikiGeneration(run); };
        console->onOpenOverview = [this, run] {
            if (!run->result()) {
                return;
            }
            state_->openGeneratedWikiPage(run->result()->overviewURL);
            isWikiGenerationMinimized_ = false;
            setWikiGenerationRun(nullptr);
        };
        console->onClose = [this, run] {
            // A running run cannot be closed, only cancelled or, if it is not a batch, minimised.
            if (run->isRunning()) {
                return;
            }
            isWikiGenerationMinimized_ = false;
            setWikiGenerationRun(nullptr);
        };
        if (!run->isBatch()) {
            console->onMinimize = [this] { setWikiGenerationMinimized(true); };
        }
        // Comes before showConsole, which scales the console to the layer's size at that moment.
        overlay_->setGeometry(rect());
        if (!keepsConsole) {
            overlay_->showConsole(console);
        }
        overlay_->show();
        overlay_->raise();
        return;
    }
    overlay_->hide();
    strip_ = minimizedWikiGenerationStrip(run);
    strip_->setParent(this);
    // Leaves at least 18 pixels at each side. In a window 600 wide the limit is 564, so a strip
    // that wants 650 gets 564 and starts at x 18.
    const QSize wanted = strip_->sizeHint().boundedTo(QSize(std::min(720, width() - 36), height()));
    strip_->setGeometry((width() - wanted.width()) / 2, height() - 18 - wanted.height(), wanted.width(), wanted.height());
    // Needed because setParent hides the widget.
    strip_->show();
    strip_->raise();
}
