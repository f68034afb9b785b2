/*
 * Shows one download as a bar and a line of text. Each step feeds the estimate shared under the
 * download's identifier, then sets the bar, and the same text serves as the label and the
 * accessible descriptions.
 */
#include "UI/Components/DownloadProgressView.h"

#include "App/DownloadProgressText.h"
#include "UI/Components/SettingsFonts.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

DownloadProgressView::DownloadProgressView(QString downloadID, QWidget* parent)
    : QWidget(parent)
    , downloadID_(std::move(downloadID))
    , bar_(new QProgressBar(this))
    , detail_(new QLabel(this))
{
    setObjectName(QStringLiteral("downloadProgress"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(3);
    bar_->setObjectName(QStringLiteral("downloadProgressBar"));
    bar_->setAccessibleName(QStringLiteral("Download progress"));
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setRange(0, 1000);
    column->addWidget(bar_);
    detail_->setObjectName(QStringLiteral("downloadProgressDetail"));
    detail_->setFont(SettingsFonts::caption());
    SettingsFonts::makeSecondary(detail_);
    column->addWidget(detail_);
}

void DownloadProgressView::setProgress(std::optional<double> fraction, std::optional<qint64> totalBytes)
{
    // NaN and infinity count as unknown, since they cannot be rounded to a bar value.
    const bool known = fraction && std::isfinite(*fraction);
    DownloadTimeEstimate& estimate = DownloadTimeEstimate::forDownload(downloadID_);
    if (known) {
        estimate.observe(*fraction, DownloadTimeEstimate::Clock::now());
        // A busy step leaves the range at 0 to 0, so it is set again before the value. The bar
        // counts thousandths: 0.3456 becomes 346, and fractions outside 0 to 1 stop at the ends.
        bar_->setRange(0, 1000);
        bar_->setValue(int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000.0)));
    } else {
        bar_->setRange(0, 0); // busy: the size is not known yet
    }
    // While the fraction is unknown the total is still passed on, but no time left.
    const QString text = DownloadProgressText::text(
        known ? fraction : std::nullopt, totalBytes, known ? estimate.timeLeft() : std::nullopt);
    detail_->setText(text);
    detail_->setAccessibleName(text);
    bar_->setAccessibleDescription(text);
}
