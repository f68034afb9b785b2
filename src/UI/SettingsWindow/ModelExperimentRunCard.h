#pragma once
#include "Lab/ModelExperimentRunResult.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

// One run of the model lab's history: the model and the source, the token count and the
// duration, a rating of one to five stars, the failure notice and the answer. The card keeps no
// state: a star or "Clear" calls `onRate` (a rating, or none to clear it), and the page builds a
// new card from the updated run. Main thread.
class ModelExperimentRunCard : public QWidget {
    Q_OBJECT

public:
    using RateAction = std::function<void(std::optional<qint64> rating)>;

    ModelExperimentRunCard(ModelExperimentRunResult run, RateAction onRate, QWidget* parent = nullptr);

    const ModelExperimentRunResult& run() const { return run_; }
    // Star n (1 to 5).
    QToolButton* star(int n) const { return stars_.at(std::size_t(n - 1)); }
    // Only while the run has a rating.
    QPushButton* clearButton() const { return clearButton_; }
    QLabel* tokenCountLabel() const { return tokenCountLabel_; }
    QLabel* durationLabel() const { return durationLabel_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLabel* answerLabel() const { return answerLabel_; }

    // "not timed" for no time (0, negative, not a number); below a second whole milliseconds
    // (halves away from zero) and " ms"; below a minute "%.1fs"; else "Xm Ys" with both parts
    // rounded down.
    static QString durationText(double seconds);
    // "N token", with "s" unless N is 1.
    static QString tokenCountText(qint64 count);
    // "N star", with "s" unless N is 1.
    static QString starHelpText(int n);
    // What pressing star n passes: none when n is the rating, else n.
    static std::optional<qint64> ratingAfterPressingStar(const std::optional<qint64>& rating, int n);
    // Whether star n is lit under the rating.
    static bool isStarLit(const std::optional<qint64>& rating, int n) { return rating && n <= *rating; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ModelExperimentRunResult run_;
    RateAction onRate_;
    std::array<QToolButton*, 5> stars_ {};
    QPushButton* clearButton_ = nullptr;
    QLabel* tokenCountLabel_ = nullptr;
    QLabel* durationLabel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* answerLabel_ = nullptr;
};
