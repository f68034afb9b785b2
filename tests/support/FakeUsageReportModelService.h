#pragma once
// The usage report's local-model service for tests: counts the note requests, keeps each one
// waiting until the test answers it (with a note or a failure), and changes the selected model
// on request, telling the listeners as the real service does.
#include "Cleanup/TextCleanupManager.h"
#include "UsageStats/UsageReportModelService.h"

#include <QObject>
#include <QPointer>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class FakeUsageReportModelService final : public UsageReportModelService {
public:
    struct Call {
        QString text;
        std::optional<QString> prompt;
        std::optional<LocalCleanupModelKind> modelKind;
    };

    explicit FakeUsageReportModelService(LocalCleanupModelKind kind = LocalCleanupModelKind::qwen35_2b_q4_k_m)
        : kind_(kind)
    {
    }

    QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt,
        std::optional<LocalCleanupModelKind> modelKind) override
    {
        calls.push_back({ text, prompt, modelKind });
        auto promise = std::make_shared<QPromise<CleanResult>>();
        promise->start();
        pending_.push_back(promise);
        return promise->future();
    }
    LocalCleanupModelKind selectedCleanupModelKind() const override { return kind_; }
    QString selectedCleanupModelDisplayName() const override
    {
        return TextCleanupManager::cleanupModels()[qsizetype(kind_)].displayName;
    }
    QMetaObject::Connection onSelectedCleanupModelKindChanged(QObject* context, std::function<void()> handler) override
    {
        listeners_.emplace_back(context, std::move(handler));
        return {};
    }

    // Selects another model and tells the listeners whose context is still there.
    void select(LocalCleanupModelKind kind)
    {
        kind_ = kind;
        for (auto& [context, handler] : listeners_) {
            if (context) {
                handler();
            }
        }
    }
    // Answers the oldest waiting request; false when none waits.
    bool answer(CleanResult result)
    {
        if (pending_.empty()) {
            return false;
        }
        auto promise = pending_.front();
        pending_.pop_front();
        promise->addResult(std::move(result));
        promise->finish();
        return true;
    }
    size_t waiting() const { return pending_.size(); }

    std::vector<Call> calls;

private:
    LocalCleanupModelKind kind_;
    std::deque<std::shared_ptr<QPromise<CleanResult>>> pending_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners_;
};
