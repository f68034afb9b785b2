/*
 * Builds the onboarding page that offers a Granola import and leaves it through one callback,
 * `onContinue_`. "Skip for Now" calls it directly, while the import button goes through
 * presentImportSheet(), which opens a dialog and calls it once that dialog has finished.
 * `showImporter_` and `sheet_` carry the state in between: the flag is true from opening until the
 * first finished(), and the pointer turns null when the dialog is destroyed. The dialog's result
 * is not looked at, so a cancelled import moves on just like a completed one.
 */
#include "UI/OnboardingWindow/GranolaOnboardingStep.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Meeting/GranolaImporter.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/Importers/GranolaImportView.h"
#include "UI/OnboardingWindow/OnboardingRows.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The step's import sheet: each showing gets a new importer and a new window state, shared with
// no other window, which a run started in it keeps alive after the sheet has closed.
struct GranolaImportSheet {
    static GranolaImportView* make(const GranolaOnboardingStep::ImporterFactory& makeImporter, QWidget* over)
    {
        // Only an empty factory selects the default importer; whatever a supplied one returns is
        // passed on unchanged.
        std::shared_ptr<GranolaImporter> importer = makeImporter ? makeImporter() : std::make_shared<GranolaImporter>();
        return new GranolaImportView(std::move(importer), std::make_shared<MeetingWindowState>(), over);
    }
};

} // namespace

GranolaOnboardingStep::GranolaOnboardingStep(
    std::function<void()> onContinue, ImporterFactory makeImporter, QWidget* parent)
    : QWidget(parent)
    , onContinue_(std::move(onContinue))
    , makeImporter_(std::move(makeImporter))
{
    setObjectName(QStringLiteral("granolaOnboardingStep"));
    setAccessibleName(QStringLiteral("Bring in Granola"));

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 24);
    page->setSpacing(20);
    // This stretch and the equal one below the bullets share the spare height, which centres the
    // text block and keeps both buttons at the bottom.
    page->addStretch(1);

    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("granolaStepSymbol"));
    SymbolIcon::describe(symbol, QStringLiteral("square.and.arrow.down"));
    symbol->setPixmap(SymbolIcon::tinted(QStringLiteral("square.and.arrow.down"), ThemeColors::systemOrange(), 46));
    symbol->setAlignment(Qt::AlignCenter);
    page->addWidget(symbol);

    auto* title = SheetControls::label(
        QStringLiteral("granolaStepTitle"), QStringLiteral("Bring in Granola"), SettingsFonts::sized(28, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    page->addWidget(title);

    auto* text = SheetControls::label(QStringLiteral("granolaStepText"),
        QStringLiteral("Vornt Saffel found Granola on this computer. Import your past meetings to seed the second "
                       "brain you control."),
        SettingsFonts::callout());
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setContentsMargins(42, 0, 42, 0);
    SettingsFonts::makeSecondary(text);
    page->addWidget(text);

    auto* bullets = new QVBoxLayout;
    bullets->setContentsMargins(48, 0, 48, 0);
    bullets->setSpacing(8);
    for (const QString& line : { QStringLiteral("Turn existing meeting notes into local markdown"),
             QStringLiteral("Use them for wiki generation and private Q&A"),
             QStringLiteral("Keep the archive on your machine") }) {
        bullets->addWidget(new BulletPoint(line));
    }
    page->addLayout(bullets);
    page->addStretch(1);

    auto* import
        = SheetControls::button(QStringLiteral("granolaStepImport"), QStringLiteral("Import Granola Meetings"));
    import->setFont(SettingsFonts::sized(13, QFont::DemiBold));
    import->setMinimumHeight(32);
    SheetControls::makeProminent(import, ThemeColors::systemOrange());
    auto* importRow = new QHBoxLayout;
    importRow->setContentsMargins(40, 0, 40, 0);
    importRow->addWidget(import);
    page->addLayout(importRow);

    auto* skip = SheetControls::button(QStringLiteral("granolaStepSkip"), QStringLiteral("Skip for Now"));
    skip->setFlat(true);
    SettingsFonts::makeSecondary(skip);
    page->addWidget(skip, 0, Qt::AlignHCenter);

    connect(import, &QPushButton::clicked, this, &GranolaOnboardingStep::presentImportSheet);
    // With `this` as the context object, the connection ends when the step is destroyed. The check
    // inside is needed because calling an empty std::function throws std::bad_function_call.
    connect(skip, &QPushButton::clicked, this, [this] {
        if (onContinue_) {
            onContinue_();
        }
    });
}

void GranolaOnboardingStep::presentImportSheet()
{
    // While the dialog object exists, further clicks do nothing, so two sheets cannot be open
    // together.
    if (sheet_) {
        return;
    }
    showImporter_ = true;
    sheet_ = GranolaImportSheet::make(makeImporter_, window());
    // Every way of closing ends in finished(): its buttons, Escape and the window manager's close.
    connect(sheet_.data(), &QDialog::finished, this, [this] {
        if (!showImporter_) {
            return;
        }
        // Cleared before the callback, so code run by it already reads showImporter() as false,
        // and a repeated finished() stops at the check above.
        showImporter_ = false;
        if (onContinue_) {
            onContinue_();
        }
    });
    // show() returns at once, so the rest of the flow runs in the handler connected above.
    sheet_->show();
}
