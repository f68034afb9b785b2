#pragma once
// The History page's test rig: an application object of fakes with a temporary lab store, the
// real lab controller (its closures wired to the application object, then adjusted by the test)
// and the page in an active window, driven with the real pointer; the archive's sample recordings.
#include "UI/SettingsWindow/SettingsViewHistory.h"

#include "App/AppStateTestRig.h"
#include "App/SettingsWindow/SettingsViewLab.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Lab/TranscriptionLabController.h"
#include "Lab/TranscriptionLabStore.h"
#include "Transcription/SpeechModelCatalog.h"
#include "UI/Components/BorderedTextEditor.h"

#include "LabViewTestWindow.h"
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QLabel>
#include <QPromise>
#include <QScrollArea>
#include <QStyleHints>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace historytest {

using namespace std::chrono_literals;

// 2026-05-09 06:13:20 UTC
inline constexpr double historyNewestCreatedAt = 800'000'000;

inline TranscriptionLabEntry historyEntry(
    int n, double createdAt, double duration, std::optional<QString> raw, std::optional<QString> corrected)
{
    TranscriptionLabEntry entry;
    entry.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    entry.createdAt = createdAt;
    entry.audioFileName = entry.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    entry.audioDuration = duration;
    entry.rawTranscription = std::move(raw);
    entry.correctedTranscription = std::move(corrected);
    entry.speechModelID = SpeechModelCatalog::defaultModelID();
    entry.cleanupModelName = QStringLiteral("Qwen 3.5 0.8B Q4_K_M (Very fast)");
    return entry;
}

// The three recordings of the archive, newest first: a cleaned one of 12.345 s, one without any
// transcript (an unknown speech model, a ".caf" file, a cleanup that fell back) and a raw-only one.
struct HistoryFixture {
    TranscriptionLabEntry cleaned = historyEntry(
        1, historyNewestCreatedAt, 12.345, QStringLiteral("the cat sat"), QStringLiteral("The cat sat."));
    TranscriptionLabEntry textless = [] {
        TranscriptionLabEntry entry = historyEntry(2, historyNewestCreatedAt - 3600, 3.0, std::nullopt, std::nullopt);
        entry.speechModelID = QStringLiteral("future-speech-model");
        entry.audioFileName = QStringLiteral("00000000-0000-4000-8000-000000000002.caf");
        entry.cleanupUsedFallback = true;
        return entry;
    }();
    TranscriptionLabEntry rawOnly
        = historyEntry(3, historyNewestCreatedAt - 7200, 2.0, QStringLiteral("only the raw words"), std::nullopt);
};

// A transcription rerun answered on the main thread after `delayMs`.
inline QFuture<TranscriptionLabTranscriptionResult> delayedTranscription(const QString& text, int delayMs)
{
    auto promise = std::make_shared<QPromise<TranscriptionLabTranscriptionResult>>();
    promise->start();
    QTimer::singleShot(delayMs, qApp, [promise, text] {
        TranscriptionLabTranscriptionResult result;
        result.rawTranscription = text;
        promise->addResult(result);
        promise->finish();
    });
    return promise->future();
}

class HistoryPageRig : public appstatetest::AppStateRig {
protected:
    ~HistoryPageRig() override { close(); }

    TranscriptionLabStore& store() { return appState->transcriptionLabStore(); }

    void archive(const QList<TranscriptionLabEntry>& entries)
    {
        if (!appState) {
            build();
        }
        for (const TranscriptionLabEntry& entry : entries) {
            TranscriptionLabStageTimings timings;
            timings.transcriptionDuration = 0.85;
            ASSERT_TRUE(store().insert(entry, QByteArray("RIFF audio"), timings).has_value());
        }
    }

    // The page over the real controller, its closures wired to the application object and then
    // changed by `adjust`; the copy action is the settings view's, play is recorded.
    ::SettingsViewHistory& open(
        int width = 860, const std::function<void(TranscriptionLabController::Closures&)>& adjust = {})
    {
        if (!appState) {
            build();
        }
        TranscriptionLabController::Closures closures
            = ::SettingsViewLab::controllerClosures(SettingsWindowServices::of(*appState));
        if (adjust) {
            adjust(closures);
        }
        controller = std::make_unique<TranscriptionLabController>(appState->settings().speechModel(), false,
            appState->textCleanupManager().selectedCleanupModelKind(), closures);
        lab = std::make_unique<::SettingsViewLab>(
            SettingsWindowServices::of(*appState), ::SettingsViewLab::Services { pasteboard, nullptr });
        controller->reloadEntries();
        ::SettingsViewHistory::Actions actions = ::SettingsViewHistory::Actions::of(*lab);
        actions.play = [this](const TranscriptionLabEntry& entry) { played << entry.id; };
        actions.reloadRecognizedVoices = [this] { ++recognizedVoiceReloads; };
        page = new ::SettingsViewHistory(SettingsWindowServices::of(*appState), *controller, actions);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        scroll->setMinimumHeight(760);
        window = std::make_unique<LabViewTestWindow>(scroll, width);
        EXPECT_TRUE(window->isReady());
        drainEvents();
        return *page;
    }

    void close()
    {
        window.reset();
        lab.reset();
        controller.reset();
        drainEvents();
    }

    // Scrolls the widget into view and clicks it at `at` (its centre when none).
    void click(QWidget* widget, std::optional<QPoint> at = std::nullopt)
    {
        ASSERT_NE(widget, nullptr);
        scroll->ensureWidgetVisible(widget, 20, 20);
        drainEvents();
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        // a group that just opened may still be laying out (slowly on a busy machine): scrolled to
        // again until the point is the widget's own
        QPoint point;
        ASSERT_TRUE(spinUntil([&] {
            scroll->ensureWidgetVisible(widget, 20, 20);
            drainEvents();
            point = widget->mapToGlobal(at.value_or(widget->rect().center()));
            QWidget* under = QApplication::widgetAt(point);
            return under != nullptr && (under == widget || widget->isAncestorOf(under));
        })) << "the widget never came under the pointer's point";
        clickAt(point);
        xtestpointer::pumpEvents();
    }

    template <class T = QWidget> T* named(const QString& objectName) const
    {
        for (T* widget : page->findChildren<T*>(objectName)) {
            if (widget->isVisibleTo(page)) {
                return widget;
            }
        }
        return nullptr;
    }

    template <class T = QWidget> QList<T*> allNamed(const QString& objectName) const
    {
        QList<T*> shown;
        for (T* widget : page->findChildren<T*>(objectName)) {
            if (widget->isVisibleTo(page)) {
                shown << widget;
            }
        }
        return shown;
    }

    QStringList labelTexts(const QString& objectName) const
    {
        QStringList texts;
        for (QLabel* label : allNamed<QLabel>(objectName)) {
            texts << label->text();
        }
        return texts;
    }

    QString emptyTitle() const
    {
        auto* title = named<QLabel>(QStringLiteral("historyEmptyTitle"));
        return title != nullptr ? title->text() : QString();
    }

    // Opens the recording of the `index`th row with a real click.
    void openRow(int index)
    {
        const auto rows = allNamed(QStringLiteral("entryRowSelect"));
        ASSERT_GT(rows.size(), index);
        click(rows[index], QPoint(40, rows[index]->height() / 2));
        ASSERT_TRUE(spinUntil([&] { return named(QStringLiteral("historyDetail")) != nullptr; }))
            << "the detail did not open";
        drainEvents();
    }

    // Clicks into a bordered editor and waits for its focus.
    void clickInto(BorderedTextEditor* editor)
    {
        ASSERT_NE(editor, nullptr);
        click(editor->editor(), QPoint(20, 14));
        ASSERT_TRUE(spinUntil([&] { return editor->editor()->hasFocus(); }));
    }

    std::unique_ptr<TranscriptionLabController> controller;
    std::unique_ptr<::SettingsViewLab> lab;
    ::SettingsViewHistory* page = nullptr;
    QScrollArea* scroll = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
    XTestKeyboard keyboard;
    QList<QUuid> played;
    int recognizedVoiceReloads = 0;
    HistoryFixture fixture;
};

} // namespace historytest
