// The root view's 2vo Vorez generation overlay: the scaled console, the minimised strip, and
// stopping a run.
#include "UI/MainWindow/MeetingRootView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "MainWindow/WikiGenerationRun.h"
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"
#include "UI/MainWindow/WikiGenerationOverlay.h"

#include "UI/Components/ElidedLabel.h"
#include "UI/MainWindow/WikiGenerationConsoleParts.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString stripButtonStyle(bool prominent)
{
    const QString orange = ThemeColors::underWhiteText(ThemeColors::systemOrange()).name();
    return prominent ? QStringLiteral(
               "QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 4px 12px; }"
               "QPushButton:pressed { background: %2; }")
                           .arg(orange, ThemeColors::underWhiteText(ThemeColors::systemOrange()).darker(120).name())
                     : QStringLiteral("QPushButton { background: rgba(255, 255, 255, 28); color: white; border: 1px "
                                      "solid rgba(255, 255, 255, 70);"
                                      " border-radius: 6px; padding: 4px 12px; }"
                                      "QPushButton:pressed { background: rgba(255, 255, 255, 56); }");
}

} // namespace

void MeetingRootView::setWikiGenerationRun(std::shared_ptr<WikiGenerationRun> run)
{
    flows_->setWikiGenerationRun(std::move(run));
}

void MeetingRootView::setWikiGenerationMinimized(bool minimized)
{
    flows_->setWikiGenerationMinimized(minimized);
}

void MeetingRootView::observeWikiGenerationRun()
{
    if (observedRun_) {
        disconnect(observedRun_.data(), nullptr, this, nullptr);
    }
    observedRun_ = flows_->wikiGenerationRun().get();
    if (observedRun_) {
        // the minimised strip offers "Stop" while the run runs and "Close" after
        connect(observedRun_.data(), &WikiGenerationRun::isRunningChanged, this, [this] {
            if (isWikiGenerationMinimized()) {
                updateOverlay();
            }
        });
    }
    updateOverlay();
}

void MeetingRootView::cancelWikiGeneration(const std::shared_ptr<WikiGenerationRun>& run)
{
    flows_->cancelWikiGeneration(run);
}

QWidget* MeetingRootView::saffelCharacterForWindow(int size)
{
    return new SaffelCharacterView(size);
}

QWidget* MeetingRootView::minimizedWikiGenerationStrip(const std::shared_ptr<WikiGenerationRun>& run)
{
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("minimizedWikiGenerationStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setMaximumWidth(720);
    strip->setStyleSheet(QStringLiteral("#minimizedWikiGenerationStrip { background: rgba(13, 15, 15, 245); "
                                        "border: 1px solid rgba(255, 149, 0, 82); border-radius: 8px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(strip);
    shadow->setColor(QColor(0, 0, 0, 66));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 10);
    strip->setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(strip);
    row->setSpacing(12);
    row->setContentsMargins(14, 10, 14, 10);

    QWidget* character = saffelCharacterForWindow(30);
    if (!run->isRunning()) {
        auto* faded = new QGraphicsOpacityEffect(character);
        faded->setOpacity(0.82);
        character->setGraphicsEffect(faded);
    }
    row->addWidget(character, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("minimizedWikiGenerationTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(13);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: white"));
    auto* status = new ElidedLabel(QStringLiteral("minimizedWikiGenerationStatus"), Qt::ElideMiddle);
    QFont statusFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    statusFont.setPointSizeF(11);
    status->setFont(statusFont);
    status->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 184)"));
    texts->addWidget(title);
    texts->addWidget(status);
    row->addLayout(texts, 1);
    row->addStretch(0);

    QProgressBar* progress = nullptr;
    if (run->isRunning()) {
        progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("minimizedWikiGenerationProgress"));
        progress->setAccessibleName(QStringLiteral("Progress"));
        progress->setRange(0, 1000);
        progress->setTextVisible(false);
        progress->setFixedSize(120, 6);
        progress->setStyleSheet(
            QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 40); border: none; border-radius: 3px; }"
                           "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                .arg(ThemeColors::systemOrange().name()));
        row->addWidget(progress, 0, Qt::AlignVCenter);
    }

    auto* restore = new QPushButton(QStringLiteral("Restore"));
    restore->setObjectName(QStringLiteral("restoreWikiGeneration"));
    restore->setAccessibleName(restore->text());
    restore->setStyleSheet(stripButtonStyle(true));
    connect(restore, &QPushButton::clicked, this, [this] { setWikiGenerationMinimized(false); });
    row->addWidget(restore);
    if (run->isRunning()) {
        auto* stop = new QPushButton(QStringLiteral("Stop"));
        stop->setObjectName(QStringLiteral("stopWikiGeneration"));
        stop->setAccessibleName(stop->text());
        stop->setStyleSheet(stripButtonStyle(false));
        connect(stop, &QPushButton::clicked, this, [this, run] { cancelWikiGeneration(run); });
        row->addWidget(stop);
    } else {
        auto* close = new QPushButton(QStringLiteral("Close"));
        close->setObjectName(QStringLiteral("closeWikiGeneration"));
        close->setAccessibleName(close->text());
        close->setStyleSheet(stripButtonStyle(false));
        connect(close, &QPushButton::clicked, this, [this] {
            setWikiGenerationRun(nullptr);
            setWikiGenerationMinimized(false);
        });
        row->addWidget(close);
    }

    // title, status and progress follow the run while the strip shows
    const std::weak_ptr<WikiGenerationRun> weakRun = run;
    const auto refresh = [weakRun, title, status, progress] {
        const auto shown = weakRun.lock();
        if (!shown) {
            return;
        }
        title->setText(minimizedWikiGenerationTitle(*shown));
        title->setAccessibleName(title->text());
        status->setFullText(shown->status());
        if (progress != nullptr) {
            progress->setValue(int(std::lround(std::clamp(shown->progressFraction(), 0.0, 1.0) * 1000)));
        }
    };
    refresh();
    for (const auto changed : { &WikiGenerationRun::statusChanged, &WikiGenerationRun::reviewDraftChanged,
             &WikiGenerationRun::errorMessageChanged, &WikiGenerationRun::resultChanged,
             &WikiGenerationRun::modelCallsCompletedChanged, &WikiGenerationRun::estimatedOutputTokensChanged,
             &WikiGenerationRun::completedSourceCountChanged, &WikiGenerationRun::functionsChanged }) {
        connect(run.get(), changed, strip, refresh);
    }
    return strip;
}

void MeetingRootView::updateOverlay()
{
    if (strip_ != nullptr) {
        strip_->hide();
        strip_->deleteLater();
        strip_ = nullptr;
    }
    const std::shared_ptr<WikiGenerationRun> run = wikiGenerationRun();
    const bool minimized = isWikiGenerationMinimized();
    // the console of the run already shown stays (its terminal, scroll position and focus)
    auto* shown = dynamic_cast<WikiGenerationConsoleSheet*>(overlay_->console());
    const bool keepsConsole = run && shown != nullptr && shown->run() == run && (run->isBatch() || !minimized);
    if (!run) {
        overlay_->fadeOut();
        return;
    }
    if (!keepsConsole) {
        overlay_->clear();
    }
    if (run->isBatch() || !minimized) {
        auto* console = keepsConsole ? shown : new WikiGenerationConsoleSheet(run);
        console->onCancel = [this, run] { cancelWikiGeneration(run); };
        console->onOpenOverview = [this, run] {
            if (!run->result()) {
                return;
            }
            state_->openGeneratedWikiPage(run->result()->overviewURL);
            setWikiGenerationRun(nullptr);
            setWikiGenerationMinimized(false);
        };
        console->onClose = [this, run] {
            if (run->isRunning()) {
                return;
            }
            setWikiGenerationRun(nullptr);
            setWikiGenerationMinimized(false);
        };
        if (!run->isBatch()) {
            console->onMinimize = [this] { setWikiGenerationMinimized(true); };
        }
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
    // the strip's spacer takes the room left: as wide as the frame allows
    const QSize wanted(std::min(720, width() - 36), std::min(strip_->sizeHint().height(), height()));
    strip_->setGeometry(
        (width() - wanted.width()) / 2, height() - 18 - wanted.height(), wanted.width(), wanted.height());
    strip_->show();
    strip_->raise();
}
