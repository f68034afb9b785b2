/*
 * Builds the first-run window's checklist rows, model card and bullet lines from labels and
 * layouts. A SetupRow lives on and is changed in place: setComplete() and setActions() store the
 * new value, and refresh() derives the icon tint, check mark and controls from it. An
 * OnboardingModelRow is a snapshot of one status, so OnboardingModelSummary::setRows() deletes the
 * old rows and builds new ones on each call. Within such a row statusIndicator() picks the glyph
 * and statusText() the words, and both treat a missing or NaN download fraction alike.
 */
#include "UI/OnboardingWindow/OnboardingRows.h"

#include "UI/Components/DownloadProgressView.h"
#include "UI/Components/PieProgressIndicator.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Must be called from the widget's paintEvent(), since Qt allows painting on a widget only then.
// The half-pixel inset keeps the antialiased edge inside the widget: at 300 by 60 the card runs
// from 0.5 to 299.5 across and from 0.5 to 59.5 down. The corners outside the path keep the
// background behind them.
void paintCard(QWidget* widget)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, widget->palette().color(QPalette::Base));
}

// The label is returned without a parent, so the caller must add it to a widget's layout. Name,
// description and size are starting values that a caller may set again afterwards, as the model
// row does.
QLabel* symbolLabel(const QString& objectName, const QString& symbol, const QColor& tint, int pixels)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    SymbolIcon::describe(label, symbol);
    label->setPixmap(SymbolIcon::tinted(symbol, tint, pixels));
    label->setFixedSize(pixels, pixels);
    return label;
}

QColor secondaryColor(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

} // namespace

SetupRow::SetupRow(const QString& objectName, const QString& icon, const QString& title, const QString& subtitle,
    QWidget* actions, QWidget* parent)
    : QWidget(parent)
    , icon_(icon)
{
    setObjectName(objectName);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    iconLabel_ = new QLabel;
    iconLabel_->setObjectName(objectName + QStringLiteral("Icon"));
    SymbolIcon::describe(iconLabel_, icon);
    // The 24-pixel icon is centred in a fixed 32-pixel column, so the titles of stacked rows line
    // up at 56 pixels: 12 margin, 32 icon, 12 spacing.
    iconLabel_->setFixedWidth(32);
    iconLabel_->setAlignment(Qt::AlignCenter);
    row->addWidget(iconLabel_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        SheetControls::label(objectName + QStringLiteral("Title"), title, SettingsFonts::body(QFont::Medium)));
    subtitle_ = SheetControls::label(objectName + QStringLiteral("Subtitle"), subtitle, SettingsFonts::caption());
    subtitle_->setWordWrap(true);
    SettingsFonts::makeSecondary(subtitle_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);

    checkmark_ = symbolLabel(objectName + QStringLiteral("Checkmark"), QStringLiteral("checkmark.circle.fill"),
        ThemeColors::systemGreen(), 20);
    SymbolIcon::describe(checkmark_, QStringLiteral("checkmark.circle.fill"), QStringLiteral("Done"));
    row->addWidget(checkmark_);
    // A permanent holder for the controls: they can be swapped without losing their place at the
    // row's end, and hiding the holder leaves their own visibility untouched.
    actionsSlot_ = new QWidget;
    auto* slotLayout = new QHBoxLayout(actionsSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(actionsSlot_);
    // Has to come last, because it ends in refresh(), which uses the icon label, check mark and
    // slot created above.
    setActions(actions);
}

// The controls are only hidden on completion, not deleted, so setting the row back to incomplete
// shows them again.
void SetupRow::setComplete(bool complete)
{
    complete_ = complete;
    refresh();
}

void SetupRow::setSubtitle(const QString& subtitle)
{
    SheetControls::setText(subtitle_, subtitle);
}

QString SetupRow::subtitle() const
{
    return subtitle_->text();
}

void SetupRow::setActions(QWidget* actions)
{
    // Going on with the same pointer would delete the very widget to be shown. A new row built
    // with null controls also ends here, and this refresh() gives its icon the first pixmap and
    // hides the check mark.
    if (actions_ == actions) {
        refresh();
        return;
    }
    // Deletion is immediate and also takes the widget out of the slot's layout, so do not call
    // this from a signal of the old controls. `actions_` is a plain pointer, so no other code may
    // delete the widget while the row holds it.
    delete actions_;
    actions_ = actions;
    if (actions_ != nullptr) {
        actionsSlot_->layout()->addWidget(actions_);
    }
    refresh();
}

void SetupRow::refresh()
{
    iconLabel_->setPixmap(SymbolIcon::tinted(icon_, complete_ ? ThemeColors::systemGreen() : secondaryColor(this), 24));
    checkmark_->setVisible(complete_);
    // An incomplete row without controls shows neither the check mark nor the slot.
    actionsSlot_->setVisible(!complete_ && actions_ != nullptr);
}

void SetupRow::paintEvent(QPaintEvent*)
{
    paintCard(this);
}

OnboardingModelRow::OnboardingModelRow(const QString& label, const QString& name, const QString& size,
    const RuntimeModelStatus& status, std::optional<qint64> byteCount, const QString& downloadID, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingModelRow") + label);
    setAccessibleName(label);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    column->addLayout(row);
    if (status.is<RuntimeModelStatus::Downloading>()) {
        // The model name stands in as the key when no download ID was given.
        progress_ = new DownloadProgressView(downloadID.isEmpty() ? name : downloadID, this);
        progress_->setProgress(status.progress(), byteCount);
        column->addWidget(progress_);
    }

    const QString indicator = statusIndicator(status);
    QWidget* glyph = nullptr;
    if (indicator == QStringLiteral("progress")) {
        // The optional can be read without a check, because statusIndicator() returns "progress"
        // only for a fraction that is present and not NaN. Clamping turns 1.3 into a full pie.
        glyph = new PieProgressIndicator(std::clamp(*status.progress(), 0.0, 1.0));
    } else if (indicator == QStringLiteral("spinner")) {
        glyph = new SpinnerLabel(objectName() + QStringLiteral("Spinner"), 14);
    } else {
        // Three symbols reach this point: the failure triangle in orange, the empty circle in text
        // colour at 25% opacity, and the check mark in green.
        const QColor tint = indicator == QStringLiteral("exclamationmark.triangle.fill") ? QColor(255, 149, 0)
                            : indicator == QStringLiteral("circle") ? [this] {
            QColor faint = palette().color(QPalette::WindowText);
            faint.setAlphaF(0.25f);
            return faint;
        }()
                                                                 : ThemeColors::systemGreen();
        glyph = symbolLabel(objectName() + QStringLiteral("Indicator"), indicator, tint, 12);
    }
    // Gives all three glyph types the same object name, replacing the spinner's own, so the glyph
    // is found by one name whatever the status.
    glyph->setObjectName(objectName() + QStringLiteral("Indicator"));
    SymbolIcon::describe(glyph, indicator, status.statusText());
    glyph->setFixedSize(14, 14);
    row->addWidget(glyph);

    auto* labelText
        = SheetControls::label(objectName() + QStringLiteral("Label"), label, SettingsFonts::caption(QFont::Medium));
    SettingsFonts::makeSecondary(labelText);
    // The fixed width lines up the model names of both rows at 80 pixels: 14 glyph, 8 spacing, 50
    // label, 8 spacing.
    labelText->setFixedWidth(50);
    row->addWidget(labelText);

    auto* nameText = SheetControls::label(objectName() + QStringLiteral("Name"), name, SettingsFonts::caption());
    nameText->setWordWrap(false);
    nameText->setMinimumWidth(0);
    // Ignored drops the name's size hint, so a long name is cut off instead of widening the card
    // or squeezing the status text.
    nameText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(nameText, 1);

    statusLabel_ = SheetControls::label(
        objectName() + QStringLiteral("Status"), statusText(status, size), SettingsFonts::caption2());
    SettingsFonts::makeSecondary(statusLabel_);
    row->addWidget(statusLabel_);
}

QString OnboardingModelRow::statusText(const RuntimeModelStatus& status, const QString& size)
{
    if (status.is<RuntimeModelStatus::Downloading>()) {
        const auto progress = status.progress();
        // NaN has to be caught here: std::clamp would let it through, and converting it to int is
        // undefined.
        if (!progress || std::isnan(*progress)) {
            return QStringLiteral("Preparing...");
        }
        // Truncated, not rounded: 0.427 gives 42 and 0.999 gives 99, so a download just short of
        // the end does not read 100%.
        const int percent = int(std::trunc(std::clamp(*progress, 0.0, 1.0) * 100.0));
        return QStringLiteral("Downloading %1%").arg(percent);
    }
    if (status.is<RuntimeModelStatus::NotLoaded>()) {
        return size;
    }
    if (status.is<RuntimeModelStatus::Loading>()) {
        return QStringLiteral("Loading...");
    }
    if (status.is<RuntimeModelStatus::Loaded>()) {
        return QStringLiteral("Ready");
    }
    if (status.is<RuntimeModelStatus::Failed>()) {
        return QStringLiteral("Failed");
    }
    return QStringLiteral("Managed by the system");
}

// The NaN test must stay in step with statusText() and with the constructor, which dereferences
// the fraction on "progress".
QString OnboardingModelRow::statusIndicator(const RuntimeModelStatus& status)
{
    if (status.is<RuntimeModelStatus::Downloading>()) {
        const auto progress = status.progress();
        return progress && !std::isnan(*progress) ? QStringLiteral("progress") : QStringLiteral("spinner");
    }
    if (status.is<RuntimeModelStatus::NotLoaded>()) {
        return QStringLiteral("circle");
    }
    if (status.is<RuntimeModelStatus::Loading>()) {
        return QStringLiteral("spinner");
    }
    if (status.is<RuntimeModelStatus::Failed>()) {
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    // Loaded and every status not tested above share the check mark; only statusText() tells them
    // apart.
    return QStringLiteral("checkmark.circle.fill");
}

QString OnboardingModelRow::shownStatusText() const
{
    return statusLabel_->text();
}

OnboardingModelSummary::OnboardingModelSummary(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingModelSummary"));
    setAccessibleName(QStringLiteral("Local models"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    rowsBox_ = new QWidget;
    auto* rows = new QVBoxLayout(rowsBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    column->addWidget(rowsBox_);
    auto* note = SheetControls::label(QStringLiteral("onboardingModelFootnote"), footnote(), SettingsFonts::caption2());
    note->setWordWrap(true);
    note->setContentsMargins(0, 4, 0, 0);
    // Works on a copy of the palette that is set back on the label, so the fainter 45% text colour
    // applies to the footnote alone.
    QPalette palette = note->palette();
    QColor tertiary = palette.color(QPalette::WindowText);
    tertiary.setAlphaF(0.45f);
    palette.setColor(QPalette::WindowText, tertiary);
    note->setPalette(palette);
    column->addWidget(note);
    setRows(std::nullopt, std::nullopt);
}

QString OnboardingModelSummary::footnote()
{
    return QStringLiteral("Vornt Saffel picks these during onboarding. Advanced model controls live in Settings.");
}

void OnboardingModelSummary::setRows(
    const std::optional<RuntimeModelRow>& speechModelRow, const std::optional<RuntimeModelRow>& cleanupModelRow)
{
    // modelRows() returns a list of its own, so deleting while looping does not disturb it.
    // Immediate deletion also means that a later modelRows() call finds only the new rows.
    for (auto* row : modelRows()) {
        delete row;
    }
    auto* layout = rowsBox_->layout();
    if (speechModelRow) {
        layout->addWidget(new OnboardingModelRow(QStringLiteral("Voice"), speechModelRow->name,
            speechModelRow->sizeDescription, speechModelRow->status, speechModelRow->byteCount, speechModelRow->id));
    }
    if (cleanupModelRow) {
        layout->addWidget(
            new OnboardingModelRow(QStringLiteral("Cleanup"), cleanupModelRow->name, cleanupModelRow->sizeDescription,
                cleanupModelRow->status, cleanupModelRow->byteCount, cleanupModelRow->id));
    }
    // With neither model present the hidden box takes no space, and the card shrinks to its
    // footnote.
    rowsBox_->setVisible(speechModelRow || cleanupModelRow);
}

// No separate list is kept: adding a row to the layout makes it a child of `rowsBox_`, and the
// children are looked up here, "Voice" before "Cleanup".
QList<OnboardingModelRow*> OnboardingModelSummary::modelRows() const
{
    return rowsBox_->findChildren<OnboardingModelRow*>(Qt::FindDirectChildrenOnly);
}

void OnboardingModelSummary::paintEvent(QPaintEvent*)
{
    paintCard(this);
}

BulletPoint::BulletPoint(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bulletPoint"));
    setAccessibleName(text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* bullet
        = SheetControls::label(QStringLiteral("bulletPointBullet"), QStringLiteral("•"), SettingsFonts::callout());
    SettingsFonts::makeSecondary(bullet);
    // Top alignment keeps the bullet beside the first line when the text wraps.
    row->addWidget(bullet, 0, Qt::AlignTop);
    auto* body = SheetControls::label(QStringLiteral("bulletPointText"), text, SettingsFonts::callout());
    body->setWordWrap(true);
    SettingsFonts::makeSecondary(body);
    row->addWidget(body, 1, Qt::AlignTop);
}
