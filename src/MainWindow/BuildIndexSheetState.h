#pragma once
#include "Indexing/IndexBuildEstimate.h"
#include "Indexing/IndexBuilding.h"
#include "Indexing/IndexKind.h"
#include "QA/ClaudeAPIModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the index build sheet shows for one kind, and the two runs behind it: the cost estimate
// and the full build. It holds no engine and writes no file but the chosen cloud model
// ("claudeAPIModel"); the builder does all the work.
//
// `runEstimate` asks a builder from `fetchBuilder` for its estimate; the answer is taken only while
// this state lives and the estimate was not dropped (`dropEstimate`, when the sheet goes away).
// `runBuild` asks `fetchBuilder` again (the builder made for the model then stored) and follows
// its build stream: status, counters and the running cost, until `completed`, `error`, a failure
// of the stream or `stop`. A stream that ends without either event and was not stopped is a
// failed build ("The build ended before it finished."). No builder is kept between the estimate
// and the build.
//
// The build is not tied to the sheet: a state destroyed while its build runs hands the stream to a
// keeper that lets it run to its end. Every change emits `changed`. Main thread only.
class BuildIndexSheetState : public QObject {
    Q_OBJECT

public:
    enum class Phase { estimating, readyToBuild, building, completed, failed };
    enum class BannerTone { none, green, orange };
    using FetchBuilder = std::function<std::shared_ptr<IndexBuilding>()>;

    static const QString& missingBuilderMessage();
    static const QString& endedEarlyMessage();

    BuildIndexSheetState(
        IndexKind kind, FetchBuilder fetchBuilder, std::function<void()> onClose, QObject* parent = nullptr);
    ~BuildIndexSheetState() override;

    // ---- Runs ---------------------------------------------------------------------------------
    void runEstimate();
    // Forgets a running estimate: its answer changes nothing.
    void dropEstimate();
    void runBuild();
    // "Stop": ends the build's stream; the sheet shows what the run achieved so far.
    void stop();
    // "Cancel", "Done", "Close".
    void close();

    // ---- View state ---------------------------------------------------------------------------
    const IndexKind& kind() const { return kind_; }
    Phase phase() const { return phase_; }
    const std::optional<IndexBuildEstimate>& estimate() const { return estimate_; }
    const QString& statusLine() const { return statusLine_; }
    int entriesWritten() const { return entriesWritten_; }
    int meetingsProcessed() const { return meetingsProcessed_; }
    int totalMeetings() const { return totalMeetings_; }
    double runningCost() const { return runningCost_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    // The raw value of the chosen cloud model, as stored under "claudeAPIModel" when the state was
    // made; `setStoredModel` writes it there at once.
    const QString& storedModel() const { return storedModel_; }
    void setStoredModel(const QString& rawValue);
    // The stored model, Sonnet for a value that names no model.
    ClaudeAPIModel selectedModel() const;

    // Meetings not yet covered (never below 0), and the estimate's two derived answers over it.
    int unprocessedCount() const;
    bool nothingToDo() const;
    bool isResume() const;
    // The cloud block (a price range and the model picker) when the estimate has a price, the
    // on-device block otherwise.
    bool showsCloudCost() const;
    // 0 without a total; processed ÷ total, at most 1.
    double progressFraction() const;

    // ---- Texts (those with a "**" span render it bold) -----------------------------------------
    QString title() const;
    BannerTone bannerTone() const;
    QString bannerText() const;
    QString cloudCountText() const;
    QString likelyCostText() const;
    QString onDeviceCountText() const;
    QString statusText() const;
    QString progressCountText() const;
    QString percentText() const;
    QString entriesWrittenText() const;
    QString runningCostText() const;
    QString builtEntriesText() const;
    QString coveredText() const;
    QString totalCostText() const;
    // "Done" when there is nothing to do, else "Cancel".
    QString readyCancelTitle() const;
    // "Resume" for an index with entries, else "Build"; empty when there is nothing to do.
    QString readyBuildTitle() const;

    // "$%.4f"
    static QString dollars(double amount);

Q_SIGNALS:
    void changed();

private:
    struct Build;
    void handle(const IndexBuildEvent& event);
    void finishBuild(const std::optional<QString>& error);
    void fail(const QString& message);

    IndexKind kind_;
    FetchBuilder fetchBuilder_;
    std::function<void()> onClose_;

    QString storedModel_;
    Phase phase_ = Phase::estimating;
    std::optional<IndexBuildEstimate> estimate_;
    QString statusLine_;
    int entriesWritten_ = 0;
    int meetingsProcessed_ = 0;
    int totalMeetings_ = 0;
    double runningCost_ = 0;
    std::optional<QString> errorMessage_;

    // The context of the running estimate's answer; deleting it drops the answer.
    QPointer<QObject> estimateContext_;
    std::shared_ptr<Build> build_;
};
