/*
 * Asks for an article's address, runs the capture and closes once the note is saved. capture()
 * starts a run and finishCapture() waits for its future without blocking; success calls onSaved_
 * and accepts, failure leaves the sheet open with an error line. isCapturing_, stop_ and
 * errorMessage_ hold the state, and updateControls() brings the widgets in line with it, so it
 * must follow each change. The object can be shown again after closing, so a late result of an
 * earlier run has to be told apart from the current one.
 */
#include "UI/ReaderCapture/ReaderCaptureSheet.h"

#include "Support/FutureCallback.h"
#include "UI/Components/SpinnerIcon.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int readerSheetWidth = 460;
constexpr int readerIconPixels = 16;

QLabel* sheetLabel(const QString& name, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setAccessibleName(text);
    // Plain text, so markup in an error message or a title is shown as it is written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// An empty `capture` falls back to ReaderCapture::capture; passing another function replaces the
// whole fetch and save step.
ReaderCaptureSheet::ReaderCaptureSheet(
    QString archiveRoot, std::function<void(const QString&)> onSaved, Capture capture, QWidget* parent)
    : QDialog(parent)
    , archiveRoot_(std::move(archiveRoot))
    , onSaved_(std::move(onSaved))
    , capture_(capture ? std::move(capture) : Capture(&ReaderCapture::capture))
{
    setObjectName(QStringLiteral("readerCaptureSheet"));
    setWindowTitle(QStringLiteral("New Reader"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(readerSheetWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(16);
    stack->setContentsMargins(20, 20, 20, 20);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("readerIcon"));
    icon->setAccessibleName(QStringLiteral("Newspaper"));
    icon->setPixmap(SymbolIcon::tinted(QStringLiteral("newspaper"), ThemeColors::systemOrange(), readerIconPixels));
    header->addWidget(icon);
    auto* title = sheetLabel(QStringLiteral("titleLabel"), QStringLiteral("New Reader"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    stack->addLayout(header);

    auto* explanation = sheetLabel(
        QStringLiteral("explanationLabel"), QStringLiteral("Paste a URL \u2014 the article will be saved as a note."));
    explanation->setWordWrap(true);
    QPalette secondary = explanation->palette();
    QColor faded = secondary.color(QPalette::WindowText);
    faded.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, faded);
    explanation->setPalette(secondary);
    stack->addWidget(explanation);

    urlField_ = new QLineEdit;
    urlField_->setObjectName(QStringLiteral("urlField"));
    urlField_->setAccessibleName(QStringLiteral("Article URL"));
    urlField_->setPlaceholderText(QStringLiteral("https://example.com/article"));
    connect(urlField_, &QLineEdit::textChanged, this, [this] { updateControls(); });
    stack->addWidget(urlField_);

    errorLine_ = sheetLabel(QStringLiteral("errorLine"), QString());
    errorLine_->setWordWrap(true);
    errorLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont caption = errorLine_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    errorLine_->setFont(caption);
    QPalette red = errorLine_->palette();
    red.setColor(QPalette::WindowText, ThemeColors::systemRed());
    errorLine_->setPalette(red);
    stack->addWidget(errorLine_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAccessibleName(QStringLiteral("Cancel"));
    // Buttons in a dialog are auto-default otherwise, and Cancel could then take the Enter key
    // from Save.
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &ReaderCaptureSheet::reject);
    buttons->addWidget(cancelButton_);
    saveButton_ = new QPushButton(QStringLiteral("Save"));
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setAccessibleName(QStringLiteral("Save"));
    saveButton_->setDefault(true);
    const QColor orange = ThemeColors::underWhiteText(ThemeColors::systemOrange());
    saveButton_->setStyleSheet(
        QStringLiteral("QPushButton#saveButton { background-color: %1; color: white; border: none; border-radius: 5px; "
                       "padding: 4px 14px; }"
                       "QPushButton#saveButton:disabled { background-color: rgba(%2, %3, %4, 0.45); }")
            .arg(orange.name())
            .arg(orange.red())
            .arg(orange.green())
            .arg(orange.blue()));
    connect(saveButton_, &QPushButton::clicked, this, &ReaderCaptureSheet::capture);
    buttons->addWidget(saveButton_);
    stack->addLayout(buttons);

    spinnerTimer_ = new QTimer(this);
    spinnerTimer_->setInterval(SpinnerIcon::intervalMs);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        // Wraps back to the first frame after the last one.
        spinnerStep_ = (spinnerStep_ + 1) % SpinnerIcon::steps;
        saveButton_->setIcon(SpinnerIcon::frame(spinnerStep_, Qt::white));
    });

    updateControls();
}

// Cancelling does not wait for the capture: it asks it to stop, then forgets its stop source,
// which makes finishCapture() ignore whatever still arrives. stop_ is set whenever isCapturing_ is
// true, so the two have to be changed together.
void ReaderCaptureSheet::reject()
{
    if (isCapturing_) {
        stop_->request_stop();
        stop_.reset();
        isCapturing_ = false;
        updateControls();
    }
    QDialog::reject();
}

void ReaderCaptureSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; the typed address must survive those.
    if (!event->spontaneous() && !isCapturing_) {
        // every presentation starts empty, with the field ready for a paste
        urlField_->clear();
        errorMessage_.clear();
        // Called directly because clearing a field that is already empty emits no textChanged.
        updateControls();
    }
    urlField_->setFocus(Qt::OtherFocusReason);
}

void ReaderCaptureSheet::capture()
{
    const QString address = urlField_->text().trimmed();
    // The button is disabled in both cases, but the slot checks for itself so that two runs can
    // never overlap.
    if (address.isEmpty() || isCapturing_) {
        return;
    }
    isCapturing_ = true;
    // A new source for each run: a stop request cannot be taken back, and the pointer also serves
    // as the run's identity.
    stop_ = std::make_shared<std::stop_source>();
    errorMessage_.clear();
    updateControls();
    finishCapture(capture_(address, archiveRoot_, stop_->get_token()));
}

void ReaderCaptureSheet::finishCapture(QFuture<ReaderCapture::Result> future)
{
    QPointer<ReaderCaptureSheet> sheet(this);
    // Held weakly, so that reject() dropping stop_ is enough to mark this run as over.
    std::weak_ptr<std::stop_source> running = stop_;
    FutureCallback::whenFinished(future, this, [sheet, running](QFuture<ReaderCapture::Result> finished) {
        // Say run A is cancelled and run B started: A's pointer has expired or differs from stop_,
        // so its result is dropped. The expired() test is needed too, since after a cancel with no
        // new run both sides would be null and compare equal.
        if (!sheet || running.expired() || sheet->stop_ != running.lock()) {
            return; // the sheet is gone, or this capture was stopped
        }
        sheet->stop_.reset();
        std::exception_ptr error;
        const std::optional<ReaderCapture::Result> result = FutureCallback::outcomeOf(finished, error);
        // Cleared before the callback and accept(), so a reject() from there finds no running
        // capture and leaves the empty stop_ alone.
        sheet->isCapturing_ = false;
        if (result) {
            sheet->updateControls();
            if (sheet->onSaved_) {
                sheet->onSaved_(result->fileURL);
            }
            // The callback may have deleted the sheet, so the guarded pointer is checked once
            // more.
            if (sheet) {
                sheet->accept();
            }
            return;
        }
        // A run can end with neither a result nor an exception; the general sentence covers that.
        sheet->errorMessage_
            = error ? ReaderCapture::errorDescription(error) : QStringLiteral("The page could not be saved.");
        sheet->updateControls();
        // updateControls() has just enabled the field again; a disabled one could not take the
        // focus.
        sheet->urlField_->setFocus(Qt::OtherFocusReason);
    });
}

void ReaderCaptureSheet::updateControls()
{
    urlField_->setEnabled(!isCapturing_);
    // An address of blanks only counts as empty, as it does in capture().
    saveButton_->setEnabled(!isCapturing_ && !urlField_->text().trimmed().isEmpty());
    const QString saveText = isCapturing_ ? QStringLiteral("Saving\u2026") : QStringLiteral("Save");
    saveButton_->setText(saveText);
    saveButton_->setAccessibleName(saveText);
    if (isCapturing_) {
        // Calls made during a capture must not set the spinner back to its first frame.
        if (!spinnerTimer_->isActive()) {
            spinnerStep_ = 0;
            saveButton_->setIcon(SpinnerIcon::frame(spinnerStep_, Qt::white));
            saveButton_->setIconSize(QSize(10, 10));
            spinnerTimer_->start();
        }
    } else {
        spinnerTimer_->stop();
        saveButton_->setIcon(QIcon());
    }
    errorLine_->setText(errorMessage_);
    errorLine_->setAccessibleName(errorMessage_);
    // Compares with the line's own visibility, which also works before the sheet is shown. The
    // constructor's call hides the empty line this way, and the sheet is resized only when the
    // line appears or goes.
    if (errorLine_->isVisibleTo(this) != !errorMessage_.isEmpty()) {
        errorLine_->setVisible(!errorMessage_.isEmpty());
        adjustSize(); // the height follows the content
    }
}
