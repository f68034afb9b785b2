#pragma once
#include "UI/Importers/GranolaImportView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class GranolaImporter;

// The first run's offer to import the user's Granola meetings, shown only when the Granola app is
// installed. "Import Granola Meetings" opens the Granola import sheet window-modal over the
// onboarding window, with an importer and a window state of its own made for that showing (a run
// left in the background keeps both alive until it ends); every way of closing the sheet, and
// "Skip for Now", leave the step through `onContinue`, exactly once per closing. Main thread.
class GranolaOnboardingStep : public QWidget {
    Q_OBJECT

public:
    // Makes the importer of one showing of the sheet; default: the one over Granola's API.
    using ImporterFactory = std::function<std::shared_ptr<GranolaImporter>()>;

    GranolaOnboardingStep(
        std::function<void()> onContinue, ImporterFactory makeImporter = {}, QWidget* parent = nullptr);

    // True while the import sheet is shown.
    bool showImporter() const { return showImporter_; }
    // The sheet while it is shown.
    GranolaImportView* importSheet() const { return sheet_; }

private:
    void presentImportSheet();

    std::function<void()> onContinue_;
    ImporterFactory makeImporter_;
    bool showImporter_ = false;
    QPointer<GranolaImportView> sheet_;
};
