#pragma once
#include <QWidget>

#include <optional>

class QVariantAnimation;

// A download's progress glyph, 14 by 14: a faint ring with an orange wedge of the fraction (at
// least 5 %, at most the whole disc). Without a fraction a wedge of 28 % spins once a second
// for as long as it is shown.
class PieProgressIndicator : public QWidget {
    Q_OBJECT

public:
    explicit PieProgressIndicator(std::optional<double> progress, QWidget* parent = nullptr);

    std::optional<double> progress() const { return progress_; }
    // Shows another fraction (or none: the wedge spins) on the same glyph.
    void setProgress(std::optional<double> progress);
    // The wedge drawn: the fraction kept within 0.05 and 1, or 0.28 while spinning.
    double wedgeFraction() const;
    bool isSpinning() const;
    // The spinning wedge's turn, in degrees clockwise.
    double rotation() const { return rotation_; }

    static constexpr int side = 14;
    QSize sizeHint() const override { return { side, side }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> progress_;
    double rotation_ = 0;
    QVariantAnimation* spin_ = nullptr;
};
