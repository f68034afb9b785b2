/*
 * Builds the row of import controls for Granola and Airtable and keeps it in step with the model.
 * The Granola part has two faces: a capsule button, or a quiet text with a small sync button
 * beside it. `refresh` picks the face and fills in the texts, once at construction and again
 * whenever the pending count or the Airtable settings change. Clicks do no importing here; they
 * set a flag on the model that asks for the import view.
 */
#include "UI/MainWindow/GranolaSyncRow.h"

#include "MainWindow/HomeTabModel.h"
#include "Meeting/AirtableImporter.h"
#include "Meeting/GranolaImporter.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/CapsuleButton.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QFont importRowFont(QFont font, double points)
{
    font.setPointSizeF(points);
    return font;
}

} // namespace

// The model and the importer are kept as plain pointers, so both must outlive the row. The child
// widgets start without a parent and are adopted when the layout takes them in.
GranolaSyncRow::GranolaSyncRow(HomeTabModel& model, AirtableImporter& airtable, QWidget* parent)
    : QWidget(parent)
    , model_(&model)
    , airtable_(&airtable)
    , symbol_(new QLabel)
    , granolaButton_(
          new CapsuleButton(QStringLiteral("granolaButton"), QStringLiteral("arrow.triangle.2.circlepath"), 0.85))
    , upToDate_(new QLabel)
    , syncButton_(new QPushButton)
    , airtableButton_(new CapsuleButton(QStringLiteral("airtableButton"), QStringLiteral("tablecells"), 0.85))
{
    setObjectName(QStringLiteral("granolaSyncRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    // The colour is read once, so the icons tinted with it here keep it if the palette changes
    // later.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    symbol_->setObjectName(QStringLiteral("importRowSymbol"));
    SymbolIcon::describe(symbol_, QStringLiteral("tray.and.arrow.down"));
    // The icon is as tall as a line of 11-point text, to match the label further along the row.
    const int symbolSize = QFontMetrics(importRowFont(font(), 11)).height();
    symbol_->setPixmap(SymbolIcon::tinted(QStringLiteral("tray.and.arrow.down"), secondary, symbolSize));
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    row->addWidget(granolaButton_, 0, Qt::AlignVCenter);

    upToDate_->setObjectName(QStringLiteral("granolaUpToDate"));
    upToDate_->setFont(importRowFont(font(), 11));
    QPalette quiet = upToDate_->palette();
    quiet.setColor(QPalette::WindowText, secondary);
    upToDate_->setPalette(quiet);
    // the window gives it the skin's quiet colour
    upToDate_->setProperty("quietText", true);
    row->addWidget(upToDate_, 0, Qt::AlignVCenter);

    syncButton_->setObjectName(QStringLiteral("granolaSyncButton"));
    syncButton_->setFlat(true);
    syncButton_->setCursor(Qt::PointingHandCursor);
    syncButton_->setAccessibleName(QStringLiteral("Sync with Granola"));
    const int syncSize = QFontMetrics(importRowFont(font(), 12)).height();
    syncButton_->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("arrow.triangle.2.circlepath"), secondary, syncSize)));
    syncButton_->setIconSize(QSize(syncSize, syncSize));
    syncButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px; background: transparent; }"));
    row->addWidget(syncButton_, 0, Qt::AlignVCenter);

    airtableButton_->setToolTip(QStringLiteral("Export Airtable tables as CSV files"));
    row->addWidget(airtableButton_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    // Both Granola buttons share this action, as only one of them is visible at a time.
    const auto openGranola = [this] { model_->setShowGranolaImport(true); };
    connect(granolaButton_, &QPushButton::clicked, this, openGranola);
    connect(syncButton_, &QPushButton::clicked, this, openGranola);
    connect(airtableButton_, &QPushButton::clicked, this, [this] { model_->setShowAirtableImport(true); });
    connect(model_, &HomeTabModel::granolaPendingCountChanged, this, &GranolaSyncRow::refresh);
    connect(airtable_, &AirtableImporter::apiTokenChanged, this, &GranolaSyncRow::refresh);
    connect(airtable_, &AirtableImporter::baseIDChanged, this, &GranolaSyncRow::refresh);
    // The signals report changes only, so without this first call the buttons would have no titles
    // and both Granola faces would show.
    refresh();
}

void GranolaSyncRow::refresh()
{
    using Form = HomeTabModel::GranolaControl::Form;
    // Whether Granola is installed is asked anew on each refresh, but no signal here reports an
    // installation, so one is noticed only at the next refresh.
    const HomeTabModel::GranolaControl control
        = HomeTabModel::granolaControl(model_->granolaPendingCount(), GranolaImporter::isInstalled());
    // Every form except `upToDate` uses the capsule, so a form added later would get it too.
    const bool capsule = control.form != Form::upToDate;
    granolaButton_->setVisible(capsule);
    upToDate_->setVisible(!capsule);
    syncButton_->setVisible(!capsule);
    if (capsule) {
        granolaButton_->setText(control.title);
        granolaButton_->setAccessibleName(control.title);
        granolaButton_->setToolTip(control.toolTip);
        granolaButton_->setTrailingSymbol(control.symbol);
        granolaButton_->setFillOpacity(control.opacity);
    } else {
        upToDate_->setText(control.title);
        upToDate_->setAccessibleName(control.title);
        syncButton_->setToolTip(control.toolTip);
    }
    // The title depends on whether Airtable is configured, which is why token and base changes
    // also lead here.
    const QString airtable = HomeTabModel::airtableButtonTitle(airtable_->isConfigured());
    airtableButton_->setText(airtable);
    airtableButton_->setAccessibleName(airtable);
}
