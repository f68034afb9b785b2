/*
 * Lays out the consent step as one column and ties it to two places: the window state, which acts
 * on the answer and reports a start error, and the user defaults, which keep the "don't ask again"
 * choice. Clicks go straight to the state; its error signal comes back to showError(), which fills
 * the warning box and shows or hides it. makeDialog() wraps the view in a window-modal dialog and
 * leaves opening and closing to the caller. The state is held by plain pointer, so it must outlive
 * the view.
 */
#include "UI/MainWindow/ConsentDialogView.h"

#include "App/AppSettings.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "Support/UserDefaults.h"
#include "UI/Components/CopyButton.h"
#include "UI/Components/ScaledFont.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConsentDialogView::ConsentDialogView(MeetingWindowState& state, QWidget* parent)
    : QWidget(parent)
    , state_(&state)
{
    setObjectName(QStringLiteral("ConsentDialogView"));
    setAccessibleName(QStringLiteral("Let participants know"));
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("consentIcon"));
    icon->setPixmap(SymbolIcon::tinted(QStringLiteral("mic.badge.xmark"), ThemeColors::systemOrange(), 36));
    icon->setAlignment(Qt::AlignHCenter);
    icon->setContentsMargins(0, 8, 0, 0);
    column->addWidget(icon);

    auto* title = SheetControls::label(
        QStringLiteral("consentTitle"), QStringLiteral("Let participants know"), scaledFont(this, 1.4, QFont::Bold));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    auto* lead = SheetControls::label(QStringLiteral("consentLead"),
        QStringLiteral("Before recording, share this with your meeting participants:"), scaledFont(this, 0.95));
    // A palette role rather than a fixed colour, so the text follows a later change of palette.
    lead->setForegroundRole(QPalette::PlaceholderText);
    lead->setAlignment(Qt::AlignHCenter);
    lead->setWordWrap(true);
    column->addWidget(lead);

    auto* disclosureBlock = new QVBoxLayout;
    disclosureBlock->setSpacing(8);
    disclosure_ = SheetControls::label(QStringLiteral("disclosureText"), disclosureText(), font());
    QFont disclosureFont = font();
    // The disclosure stays at 13 px, while the other texts scale with the view's own font.
    disclosureFont.setPixelSize(13);
    disclosure_->setFont(disclosureFont);
    disclosure_->setWordWrap(true);
    disclosure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    disclosure_->setStyleSheet(
        QStringLiteral("QLabel { background: palette(button); border-radius: 8px; padding: 12px; }"));
    disclosureBlock->addWidget(disclosure_);
    // The button gets a function that returns the same disclosureText() the label shows, so what
    // is copied and what is read cannot drift apart.
    copy_ = new CopyButton([] { return disclosureText(); }, QStringLiteral("Copy to clipboard"));
    copy_->setObjectName(QStringLiteral("copyDisclosure"));
    copy_->setFont(scaledFont(this, 0.85, QFont::Medium));
    copy_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; }").arg(ThemeColors::systemBlue().name()));
    copy_->setCursor(Qt::PointingHandCursor);
    disclosureBlock->addWidget(copy_, 0, Qt::AlignHCenter);
    column->addLayout(disclosureBlock);

    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    warning_ = new QWidget;
    warning_->setObjectName(QStringLiteral("startErrorBox"));
    // Lets a plain container widget paint the background its style sheet gives it.
    warning_->setAttribute(Qt::WA_StyledBackground);
    QColor tint = ThemeColors::systemOrange();
    tint.setAlphaF(0.12f);
    // The selector names the box itself, so the tint and the rounding do not spread to the icon
    // and the text inside; it has to match the object name set above. HexArgb keeps the 0.12
    // alpha, which a plain name() would drop, leaving a solid orange.
    warning_->setStyleSheet(QStringLiteral("QWidget#startErrorBox { background: %1; border-radius: 8px; }")
                                .arg(tint.name(QColor::HexArgb)));
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(10, 10, 10, 10);
    warningRow->setSpacing(8);
    auto* warningIcon = new QLabel;
    warningIcon->setPixmap(
        SymbolIcon::tinted(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::systemOrange(), 13));
    warningIcon->setContentsMargins(0, 1, 0, 0);
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    // Made empty; showError() at the end of the constructor gives it its first text.
    error_ = SheetControls::label(QStringLiteral("recordingStartError"), QString(), scaledFont(this, 0.85));
    error_->setForegroundRole(QPalette::PlaceholderText);
    error_->setWordWrap(true);
    warningRow->addWidget(error_, 1, Qt::AlignTop);
    column->addWidget(warning_);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(12);
    start_ = SheetControls::button(QStringLiteral("startRecordingButton"), startButtonTitle());
    start_->setFont(scaledFont(this, 0.95, QFont::Medium));
    // White text needs a suitable ground, so the fill is the shade that underWhiteText() returns
    // and not the system orange used for the icons.
    start_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                       "padding: 8px 12px; }")
            .arg(ThemeColors::underWhiteText(ThemeColors::systemOrange()).name()));
    start_->setCursor(Qt::PointingHandCursor);
    // Return in the dialog presses this button, so the keyboard's default answer starts the
    // recording.
    start_->setDefault(true);
    actions->addWidget(start_);
    cancel_ = SheetControls::button(QStringLiteral("cancelRecordingButton"), QStringLiteral("Cancel"));
    cancel_->setFont(scaledFont(this, 0.95));
    cancel_->setFlat(true);
    cancel_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                               .arg(palette().color(QPalette::PlaceholderText).name()));
    cancel_->setCursor(Qt::PointingHandCursor);
    actions->addWidget(cancel_, 0, Qt::AlignHCenter);
    column->addLayout(actions);

    skipConsent_ = new QCheckBox(skipConsentTitle());
    skipConsent_->setObjectName(QStringLiteral("skipConsentDialog"));
    skipConsent_->setAccessibleName(skipConsent_->text());
    skipConsent_->setFont(scaledFont(this, 0.85));
    skipConsent_->setForegroundRole(QPalette::PlaceholderText);
    // Read before toggled is connected below, so showing the stored choice does not write it back.
    skipConsent_->setChecked(UserDefaults::standard()->boolValue(AppSettings::Keys::skipConsentDialog));
    skipConsent_->setContentsMargins(0, 0, 0, 4);
    column->addWidget(skipConsent_, 0, Qt::AlignHCenter);

    // Stored at each toggle and not on confirmation: a choice made before pressing "Cancel" is
    // kept too.
    connect(skipConsent_, &QCheckBox::toggled, this,
        [](bool checked) { UserDefaults::standard()->set(AppSettings::Keys::skipConsentDialog, checked); });
    // Neither button closes anything here. The state is told, and whoever presents the dialog
    // reacts to the state.
    connect(start_, &QPushButton::clicked, this, [this] { state_->confirmRecording(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { state_->cancelRecording(); });
    connect(state_, &MeetingWindowState::recordingStartErrorChanged, this, &ConsentDialogView::showError);
    // The signal reports later changes only; this call covers an error that was already there when
    // the view was made, and hides the box when there was none.
    showError();
}

// The dialog belongs to `parent`, or to the caller when that is null. Closing it merely hides it,
// as delete-on-close is not set, so a caller that makes a new one for each request has to delete
// the old one.
QDialog* ConsentDialogView::makeDialog(MeetingWindowState& state, QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("consentSheet"));
    dialog->setWindowTitle(QStringLiteral("Let participants know"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // the dialog follows the view's height as the warning box comes and goes
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new ConsentDialogView(state, dialog));
    // Window modality takes effect when a window is shown, so it is set before the caller can open
    // the dialog.
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

// The box depends on whether there is a message, not on its length: an empty but present message
// still shows it. Without a message the text is cleared as well, so no old error stays in the
// hidden label.
void ConsentDialogView::showError()
{
    const std::optional<QString>& message = state_->recordingStartError();
    SheetControls::setText(error_, message.value_or(QString()));
    if (message) {
        warning_->show();
    } else {
        warning_->hide();
    }
}
