/*
 * Shows one model with its status glyph, name, status line, progress, size and the buttons its
 * callbacks allow. The constructor builds the parts that stay for the view's life, then showState
 * fills in those that depend on the status and on a running removal. Later changes take two paths:
 * a download step goes through showsInPlace and showProgressStep and updates widgets in place,
 * while a removal goes through startRemoval and setDeleting and rebuilds the glyph by showState.
 * The owner must call retire before it drops a view, so that a removal still waiting does not run.
 */
#include "UI/Components/ModelInventoryRow.h"

#include "UI/Components/DownloadProgressView.h"
#include "UI/Components/ModelInventoryStatusIndicator.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor selectedBadgeOrange(255, 149, 0);

// Text at a fraction of the surrounding text colour (secondary 60 %, tertiary 30 %).
void fadeInventoryText(QWidget* widget, float opacity)
{
    // The colour is taken from the parent, not from the widget's own palette, which an earlier
    // call may have changed. The alpha is replaced, not multiplied, so 0.6 followed by 1.0 gives
    // the full colour again. Without a parent the widget's own colour is used.
    QPalette palette = widget->palette();
    QColor text = widget->parentWidget() != nullptr ? widget->parentWidget()->palette().color(QPalette::WindowText)
                                                    : palette.color(QPalette::WindowText);
    text.setAlphaF(opacity);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

} // namespace

ModelInventoryRow::ModelInventoryRow(
    const RuntimeModelRow& row, std::function<void()> onDelete, std::function<void()> onDownload, QWidget* parent)
    : QWidget(parent)
    , row_(row)
    , onDelete_(std::move(onDelete))
    , onDownload_(std::move(onDownload))
{
    setObjectName(QStringLiteral("modelRow_") + row.id);
    setAccessibleName(row.name);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);

    statusSlot_ = new QWidget(this);
    // The slot has a fixed size, so swapping the bare glyph for the download button does not shift
    // the name beside it.
    statusSlot_->setFixedSize(ModelInventoryStatusIndicator::side + 4, ModelInventoryStatusIndicator::side + 4);
    auto* slotLayout = new QHBoxLayout(statusSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    line->addWidget(statusSlot_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    name_ = new QLabel(row.name, this);
    name_->setObjectName(QStringLiteral("modelRowName"));
    name_->setFont(SettingsFonts::callout());
    nameLine->addWidget(name_);
    // The badge is decided once, here. The selection cannot change within a view's life, as
    // showsInPlace refuses a row that differs in anything but its status.
    if (row.isSelected) {
        badge_ = new QLabel(QStringLiteral("Selected"), this);
        badge_->setObjectName(QStringLiteral("modelRowSelectedBadge"));
        badge_->setAccessibleName(badge_->text());
        QFont badgeFont = SettingsFonts::caption2();
        badgeFont.setWeight(QFont::DemiBold);
        badge_->setFont(badgeFont);
        SettingsFonts::makeColored(badge_, selectedBadgeOrange);
        nameLine->addWidget(badge_);
    }
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("modelRowStatus"));
    status_->setFont(SettingsFonts::caption());
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fadeInventoryText(status_, 0.6f);
    texts->addWidget(status_);
    // Created for every row and hidden by showProgress unless a download runs, so a progress step
    // finds it ready.
    progress_ = new DownloadProgressView(row.id, this);
    texts->addWidget(progress_);
    line->addLayout(texts, 1);

    // The member is tested, not the parameter, which has been moved from. A failed row gets this
    // button, while a row not loaded gets the download button around its glyph in showState.
    if (onDownload_ && row.status.is<RuntimeModelStatus::Failed>()) {
        retryButton_ = new QPushButton(QStringLiteral("Retry"), this);
        retryButton_->setObjectName(QStringLiteral("modelRowRetry"));
        retryButton_->setAccessibleName(QStringLiteral("Retry"));
        retryButton_->setToolTip(QStringLiteral("Download the model again"));
        connect(retryButton_, &QPushButton::clicked, this, [this] {
            if (onDownload_) {
                onDownload_();
            }
        });
        line->addWidget(retryButton_, 0, Qt::AlignVCenter);
    }

    size_ = new QLabel(row.sizeDescription, this);
    size_->setObjectName(QStringLiteral("modelRowSize"));
    size_->setAccessibleName(row.sizeDescription);
    size_->setFont(SettingsFonts::caption());
    fadeInventoryText(size_, 0.3f);
    line->addWidget(size_, 0, Qt::AlignVCenter);

    if (onDelete_) {
        // A slot of its own lets the removal spinner take the trash button's place while the row's
        // layout stays the same.
        trashSlot_ = new QWidget(this);
        auto* trashLayout = new QHBoxLayout(trashSlot_);
        trashLayout->setContentsMargins(0, 0, 0, 0);
        trashButton_ = new QToolButton(trashSlot_);
        trashButton_->setObjectName(QStringLiteral("modelRowTrash"));
        trashButton_->setAccessibleName(QStringLiteral("Remove downloaded model"));
        trashButton_->setToolTip(QStringLiteral("Remove downloaded model to free disk space"));
        trashButton_->setAutoRaise(true);
        // The icon is tinted once with the text colour at this moment.
        QColor tint = palette().color(QPalette::WindowText);
        tint.setAlphaF(0.6f);
        trashButton_->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("trash"), tint, 12)));
        trashButton_->setIconSize(QSize(12, 12));
        connect(trashButton_, &QToolButton::clicked, this, [this] { startRemoval(); });
        trashLayout->addWidget(trashButton_);
        line->addWidget(trashSlot_, 0, Qt::AlignVCenter);
    }
    // Must come last: it writes to the name, status, progress and trash widgets created above.
    showState();
}

QString ModelInventoryRow::statusText() const
{
    return isDeleting_ ? QStringLiteral("Removing...") : row_.status.statusText();
}

// Copies the shown row, puts in the new status and compares the whole: a step from 40 % to 50 %
// passes, but one that also brings a new size description does not. During a removal the glyph is
// a spinner, so a step has nothing to update.
bool ModelInventoryRow::showsInPlace(const RuntimeModelRow& next) const
{
    if (isDeleting_ || !row_.isDownloading() || !next.isDownloading()) {
        return false; // a download that starts or ends changes the glyph and the actions
    }
    RuntimeModelRow shown = row_;
    shown.status = next.status;
    return shown == next;
}

// Call only after showsInPlace has answered true for this row. It updates the existing glyph
// instead of calling showState, which would replace the widgets under the pointer.
void ModelInventoryRow::showProgressStep(const RuntimeModelRow& next)
{
    row_ = next;
    indicator_->showDownloadStep(row_.status);
    status_->setText(statusText());
    status_->setAccessibleName(status_->text());
    showProgress();
}

void ModelInventoryRow::showProgress()
{
    // A removal hides the bar even if the row's status is still a download, matching the
    // "Removing..." text.
    const bool downloading = row_.isDownloading() && !isDeleting_;
    if (downloading) {
        progress_->setProgress(row_.status.progress(), row_.byteCount);
    }
    progress_->setVisible(downloading);
}

// deleteLater leaves the view alive for a while, and its removal timer could still fire in that
// time; the flag makes that timer return without calling onDelete_.
void ModelInventoryRow::retire()
{
    isRetired_ = true;
}

void ModelInventoryRow::startRemoval()
{
    // A second request during a removal is dropped, so onDelete_ is not scheduled twice.
    if (isDeleting_ || !onDelete_) {
        return;
    }
    setDeleting(true);
    // both steps run only while this row exists: a list that replaced it has a fresh one
    QTimer::singleShot(removalDelayMs, this, [this] {
        if (isRetired_) {
            return;
        }
        // The reset is scheduled before the callback, so nothing is left to do on the row after
        // onDelete_, which may lead the owner to replace it. If the row is still there
        // removalResetMs later, its normal controls return and the removal can be tried again.
        QTimer::singleShot(removalResetMs, this, [this] { setDeleting(false); });
        onDelete_();
    });
}

void ModelInventoryRow::setDeleting(bool deleting)
{
    // Skips the rebuild in showState when nothing changes.
    if (isDeleting_ == deleting) {
        return;
    }
    isDeleting_ = deleting;
    showState();
}

// Can run any number of times: it drops the glyph and button of the last call and builds those for
// the current state. The pointers are cleared at once, because deleteLater destroys the old
// widgets only when control is back in the event loop.
void ModelInventoryRow::showState()
{
    // the glyph, or the download button around it
    if (indicator_ != nullptr) {
        indicator_->deleteLater();
        indicator_ = nullptr;
    }
    if (downloadButton_ != nullptr) {
        downloadButton_->deleteLater();
        downloadButton_ = nullptr;
    }
    // A failed row is left out, as it has its Retry button, and so is a row being removed.
    const bool offersDownloadNow = onDownload_ && row_.status.is<RuntimeModelStatus::NotLoaded>() && !isDeleting_;
    const RuntimeModelStatus shown = isDeleting_ ? RuntimeModelStatus::loading() : row_.status;
    if (offersDownloadNow) {
        downloadButton_ = new QToolButton(statusSlot_);
        downloadButton_->setObjectName(QStringLiteral("modelRowDownload"));
        downloadButton_->setAccessibleName(QStringLiteral("Download model"));
        downloadButton_->setToolTip(QStringLiteral("Download model"));
        downloadButton_->setAutoRaise(true);
        downloadButton_->setFixedSize(statusSlot_->size());
        auto* inside = new QHBoxLayout(downloadButton_);
        inside->setContentsMargins(0, 0, 0, 0);
        indicator_ = new ModelInventoryStatusIndicator(shown, downloadButton_);
        // The glyph covers the middle of the button; without this it would receive the clicks
        // meant for the button.
        indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(indicator_, 0, Qt::AlignCenter);
        connect(downloadButton_, &QToolButton::clicked, this, [this] {
            if (onDownload_) {
                onDownload_();
            }
        });
        statusSlot_->layout()->addWidget(downloadButton_);
    } else {
        indicator_ = new ModelInventoryStatusIndicator(shown, statusSlot_);
        statusSlot_->layout()->addWidget(indicator_);
        statusSlot_->layout()->setAlignment(indicator_, Qt::AlignCenter);
    }

    // Full opacity brings the name back when a removal is reset.
    fadeInventoryText(name_, isDeleting_ ? 0.6f : 1.0f);
    status_->setText(statusText());
    status_->setAccessibleName(status_->text());
    showProgress();

    // The slot and the trash button are created together, so testing the slot covers both.
    if (trashSlot_ != nullptr) {
        // The trash button is hidden, not deleted, since a removal starts from its own click and a
        // reset shows it again.
        trashButton_->setVisible(!isDeleting_);
        if (removalSpinner_ != nullptr) {
            removalSpinner_->deleteLater();
            removalSpinner_ = nullptr;
        }
        if (isDeleting_) {
            removalSpinner_ = new ModelInventoryStatusIndicator(RuntimeModelStatus::loading(), trashSlot_);
            removalSpinner_->setObjectName(QStringLiteral("modelRowRemovalSpinner"));
            trashSlot_->layout()->addWidget(removalSpinner_);
        }
    }
}
