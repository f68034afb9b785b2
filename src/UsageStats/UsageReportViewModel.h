#pragma once
#include "UsageStats/UsageReportModelService.h"
#include "UsageStats/UsageStatsStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The state and every text of the usage report: the selected window (7 days at first, never
// stored), the counts of a fresh snapshot of the store as of the clock's now, and the
// feature-request note that the local model writes from them. The report widget draws
// presentation() and nothing else, again on every changed().
//
// Main thread. The store and the service must outlive the view model; an answer that arrives
// after the view model has gone is ignored.
class UsageReportViewModel : public QObject {
    Q_OBJECT

public:
    using Window = UsageStatsStore::Window;
    using Snapshot = UsageStatsStore::Snapshot;
    using Clock = std::function<QDateTime()>;

    struct Bar {
        QString label; // the event's short label
        qint64 uses = 0; // its windowed count
        bool showsCount = false; // the count is written above bars of 1 or more only
        friend bool operator==(const Bar&, const Bar&) = default;
    };
    struct Row {
        QString label;
        QString counts;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // Everything the report shows, from one snapshot; texts already upper-cased where shown so.
    struct Presentation {
        Window window = Window::sevenDays;
        QString windowTitle; // "7 DAYS"
        QString totalWindowed; // "12"
        QString usesLabel; // "uses"
        std::optional<QString> lifetimeLine; // "40 lifetime"; none for the lifetime window
        QString chartHeader; // "BY FEATURE · 7 DAYS"
        bool showsChart = false; // any use in the window or the lifetime
        QList<Bar> bars; // in event order, also at zero
        QList<Row> rows;
        std::optional<QString> emptyState; // instead of chart and rows
        QString featureRequestsHeader; // "FEATURE REQUESTS"
        QString buttonText;
        bool showsSpinner = false;
        bool buttonEnabled = false;
        QString buttonToolTip;
        QString caption;
        std::optional<QString> tip; // while the smallest model is selected
        std::optional<QString> error;
        std::optional<QString> note;
    };

    // `clock` gives "now" (the current UTC time when not given).
    UsageReportViewModel(
        UsageStatsStore& store, UsageReportModelService& service, Clock clock = {}, QObject* parent = nullptr);

    Window window() const { return window_; }
    void setWindow(Window window);
    const QString& generatedNote() const { return generatedNote_; }
    bool isGenerating() const { return isGenerating_; }
    const std::optional<QString>& generationError() const { return generationError_; }

    // The store's counts for the selected window as of now.
    Snapshot snapshot() const;
    Presentation presentation() const;

    // Asks the selected model for a note on the current window's counts; nothing while a request
    // runs. The request keeps the counts it started with.
    void generate();

    // The user text of the note request (pre-ranked counts), lines joined by line feeds.
    static QString usageStatsBlock(const Snapshot& snapshot);
    // "over the last 7 days", "over the last 30 days", "over all time".
    static QString windowPhrase(Window window);
    // The system prompt of the note request.
    static QString featureRequestPrompt();

Q_SIGNALS:
    // Something shown changed: the counts, the window, the request's state or the selected model.
    void changed();

private:
    void finishGeneration(const std::optional<TextCleaningManaging::CleanResult>& result);

    UsageStatsStore& store_;
    UsageReportModelService& service_;
    Clock clock_;
    Window window_ = Window::sevenDays;
    QString generatedNote_;
    bool isGenerating_ = false;
    std::optional<QString> generationError_;
};
