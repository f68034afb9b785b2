/*
 * Builds the glyph for a model's status. The constructor takes one branch by the status's case and
 * sets the widget up once, so another case needs a new indicator. A download gets a wedge and no
 * picture label; the other cases get the label, which a timer repaints while the model loads.
 * Later steps of a download reach the same wedge through showDownloadStep.
 */
#include "UI/Components/ModelInventoryStatusIndicator.h"

#include "UI/Components/PieProgressIndicator.h"
#include "UI/Components/SpinnerIcon.h"
#include "UI/Components/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {

const QColor statusGlyphGreen(52, 199, 89);
const QColor statusGlyphOrange(255, 149, 0);

} // namespace

ModelInventoryStatusIndicator::ModelInventoryStatusIndicator(const RuntimeModelStatus& status, QWidget* parent)
    : QWidget(parent)
    , status_(status)
{
    setFixedSize(side, side);
    setObjectName(QStringLiteral("modelStatusIndicator"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (status.is<RuntimeModelStatus::Downloading>()) {
        wedge_ = new PieProgressIndicator(status.progress(), this);
        layout->addWidget(wedge_, 0, Qt::AlignCenter);
        setAccessibleName(status.statusText());
        return;
    }
    picture_ = new QLabel(this);
    picture_->setFixedSize(side, side);
    picture_->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture_);
    const qreal ratio = devicePixelRatioF();
    if (status.is<RuntimeModelStatus::Loading>()) {
        spinnerTimer_ = new QTimer(this);
        spinnerTimer_->setInterval(SpinnerIcon::intervalMs);
        const auto showStep = [this, ratio] {
            QColor color = palette().color(QPalette::WindowText);
            picture_->setPixmap(SpinnerIcon::frame(spinnerStep_, color).pixmap(QSize(side, side), ratio));
            // Wraps back to 0 after the last frame, so the index stays within 0 and
            // SpinnerIcon::steps - 1.
            spinnerStep_ = (spinnerStep_ + 1) % SpinnerIcon::steps;
        };
        connect(spinnerTimer_, &QTimer::timeout, this, showStep);
        // Draws the first frame now; the timer alone would leave the label empty until its first
        // timeout.
        showStep();
        spinnerTimer_->start();
        setAccessibleName(QStringLiteral("Loading"));
        return;
    }
    if (status.is<RuntimeModelStatus::Failed>()) {
        symbol_ = QStringLiteral("exclamationmark.triangle.fill");
        picture_->setPixmap(SymbolIcon::tinted(symbol_, statusGlyphOrange, side));
        setAccessibleName(status.statusText());
        return;
    }
    // Whatever the branches above did not take and is not NotLoaded gets the green check, so a new
    // status case needs its own branch before this.
    const bool isCloud = status.is<RuntimeModelStatus::NotLoaded>();
    symbol_ = isCloud ? QStringLiteral("icloud.and.arrow.down") : QStringLiteral("checkmark.circle.fill");
    QColor tint = isCloud ? palette().color(QPalette::WindowText) : statusGlyphGreen;
    if (isCloud) {
        tint.setAlphaF(0.6f);
    }
    picture_->setPixmap(SymbolIcon::tinted(symbol_, tint, side));
    setAccessibleName(status.statusText());
}

void ModelInventoryStatusIndicator::showDownloadStep(const RuntimeModelStatus& status)
{
    // Any other call changes nothing, so status() keeps matching the glyph on screen.
    if (wedge_ == nullptr || !status.is<RuntimeModelStatus::Downloading>()) {
        return;
    }
    status_ = status;
    wedge_->setProgress(status.progress());
    setAccessibleName(status.statusText());
}
