/*
 * Shows the model lab's page and passes what the user does to `lab_`, which holds the data.
 * build() creates the widgets and connects them once; from then on the lab's signals drive the
 * page. A state, model or prompt change runs refreshState(), which reads the whole state again; a
 * runs change first runs rebuildHistory(); streamed output goes through a timer to
 * refreshOutput(), so the text boxes aren't laid out for each piece. While refreshState() writes
 * the controls, `updatingControls_` keeps the pickers and prompt editors from reporting these
 * writes back to the lab as user input.
 */
#include "UI/SettingsWindow/ModelExperimentSection.h"

#include "App/SettingsWindow/SettingsViewModelLab.h"
#include "App/TextPaneHeight.h"
#include "Cleanup/TextCleanupManager.h"
#include "Support/GraphemeClusters.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/SettingsCard.h"
#include "UI/Components/SettingsField.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SpinnerIcon.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/SettingsWindow/ModelExperimentRunCard.h"
#include "UI/ThemeColors.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The page's answer boxes: monospaced 12, selectable, on the text background in a rounded frame;
// they grow with their text from their minimum height and scroll past 600.
class ModelLabAnswerBox : public QPlainTextEdit {
public:
    ModelLabAnswerBox(double minimumHeight, QWidget* parent)
        : QPlainTextEdit(parent)
        , minimumHeight_(minimumHeight)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The rounded background is painted in paintEvent(); a viewport that filled itself would
        // show square corners around it.
        viewport()->setAutoFillBackground(false);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setStyleHint(QFont::TypeWriter);
        mono.setFixedPitch(true);
        mono.setPixelSize(12);
        setFont(mono);
        document()->setDocumentMargin(12);
        // (appended pieces keep no undo steps)
        document()->setUndoRedoEnabled(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        showText(QString());
    }

    // The text, or "(empty)". A text that continues the one shown is appended, so a streamed
    // answer lays out only its new end.
    void showText(const QString& text)
    {
        const QString shown = text.isEmpty() ? QStringLiteral("(empty)") : text;
        if (shown == shown_) {
            return;
        }
        // (a carriage return may pair with a line feed that comes next: it starts over then)
        if (!text.isEmpty() && !shownEmpty_ && !shown_.endsWith(u'\r') && shown.startsWith(shown_)) {
            // With "Hel" shown and "Hello" given, only "lo" is inserted. The insertion uses a
            // cursor of its own, so text the user has selected isn't replaced. After the
            // placeholder the text is set whole, since `shownEmpty_` rules out a continuation.
            QTextCursor end(document());
            end.movePosition(QTextCursor::End);
            end.insertText(shown.mid(shown_.size()));
        } else {
            setPlainText(shown);
        }
        // `shown_` has to match the document after every change, as the next call's prefix test
        // and its mid() rely on it.
        shown_ = shown;
        shownEmpty_ = text.isEmpty();
        setAccessibleName(shown.left(200));
        // The height is taken from the whole text, not from the appended part. std::max() keeps
        // the upper limit from falling below the minimum if a box is ever made with more than 600.
        setFixedHeight(int(std::lround(textPaneHeight(shown, minimumHeight_, std::max(minimumHeight_, 600.0)))));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // In a scroll area the paint event belongs to the viewport, so the painter must open
            // on it. The scope closes it before the base class paints the text over the background
            // with its own painter.
            QPainter painter(viewport());
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(0, 0, width(), height()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            painter.fillPath(path, palette().color(QPalette::Base));
            painter.setPen(QPen(palette().color(QPalette::Mid), 1));
            painter.drawPath(path);
        }
        QPlainTextEdit::paintEvent(event);
    }

private:
    double minimumHeight_;
    QString shown_;
    bool shownEmpty_ = true;
};

// The notice's backdrop: red at 8 % in a rounded rectangle of radius 8.
class ModelLabNoticeBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        QColor wash = ThemeColors::systemRed();
        wash.setAlphaF(0.08f);
        painter.fillPath(path, wash);
    }
};

QPushButton* modelLabButton(const QString& text, const QString& objectName, const QString& symbol, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    if (!symbol.isEmpty()) {
        button->setIcon(SymbolIcon::icon(symbol));
    }
    return button;
}

QLabel* modelLabCaption(
    const QString& text, const QString& objectName, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    label->setFont(SettingsFonts::caption(weight));
    SettingsFonts::makeSecondary(label);
    return label;
}

void setModelLabLabelText(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
}

} // namespace

// `lab` is kept by reference and has to outlive the section. The order matters: refreshState() and
// refreshOutput() use the widgets from build() and the timers without a null check, so they run
// last.
ModelExperimentSection::ModelExperimentSection(SettingsViewModelLab& lab, QWidget* parent)
    : QWidget(parent)
    , lab_(lab)
{
    setObjectName(QStringLiteral("modelExperimentSection"));
    setAccessibleName(QStringLiteral("Model Experiment"));
    build();
    if (!lab_.hasContextFileChooser()) {
        // The lab keeps this function and may call it after the section is gone. The guarded
        // pointer is null then, and the request is answered with none instead of being left open.
        // A chooser that was set before stays in place.
        QPointer<ModelExperimentSection> guard(this);
        lab_.setContextFileChooser([guard](std::function<void(std::optional<QString>)> chosen) {
            if (guard) {
                guard->chooseFileWithDialog(std::move(chosen));
            } else {
                chosen(std::nullopt);
            }
        });
    }
    outputTimer_ = new QTimer(this);
    outputTimer_->setSingleShot(true);
    outputTimer_->setInterval(outputRefreshMs);
    connect(outputTimer_, &QTimer::timeout, this, [this] { refreshOutput(); });
    connect(&lab_, &SettingsViewModelLab::stateChanged, this, [this] { refreshState(); });
    connect(&lab_, &SettingsViewModelLab::modelsChanged, this, [this] { refreshState(); });
    connect(&lab_, &SettingsViewModelLab::outputChanged, this, [this] { scheduleOutputRefresh(); });
    connect(&lab_, &SettingsViewModelLab::savedPromptsChanged, this, [this] { refreshState(); });
    connect(&lab_, &SettingsViewModelLab::runsChanged, this, [this] {
        rebuildHistory();
        refreshState();
    });
    rebuildHistory();
    refreshState();
    refreshOutput();
}

// Creates the lasting widgets once and fills none with lab data: texts, enabled states and
// visibility come from the first refresh, and the pickers start empty for the same reason. The
// handlers call the lab directly and leave it to the lab's signals to bring the result back to the
// page.
void ModelExperimentSection::build()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(24);

    // --- Run a local model ---
    auto* runCard = new SettingsCard(QStringLiteral("Run a local model"), this);
    runCard->setObjectName(QStringLiteral("modelExperimentRunCardSection"));
    runCard->contentLayout()->setSpacing(16);

    auto* functionField = new SettingsField(QStringLiteral("Local function"), runCard);
    functionField->setObjectName(QStringLiteral("modelExperimentFunctionField"));
    functionField->contentLayout()->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleField_ = new QLineEdit(functionField);
    titleField_->setObjectName(QStringLiteral("modelExperimentFunctionTitle"));
    titleField_->setAccessibleName(QStringLiteral("Function title"));
    titleField_->setPlaceholderText(QStringLiteral("Function title"));
    titleField_->setMaximumWidth(340);
    titleField_->setMinimumWidth(220);
    // textEdited comes only from the user's typing, not from setText(), so this needs no
    // `updatingControls_` check.
    connect(titleField_, &QLineEdit::textEdited, this,
        [this](const QString& text) { lab_.setExperimentPromptTitle(text); });
    titleRow->addWidget(titleField_);
    saveButton_ = modelLabButton(QStringLiteral("Save"), QStringLiteral("modelExperimentSave"),
        QStringLiteral("tray.and.arrow.down"), functionField);
    connect(saveButton_, &QPushButton::clicked, this, [this] { lab_.saveCurrentExperimentPrompt(); });
    titleRow->addWidget(saveButton_);
    titleRow->addStretch(1);
    functionField->contentLayout()->addLayout(titleRow);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(10);
    functionPicker_ = new QComboBox(functionField);
    functionPicker_->setObjectName(QStringLiteral("modelExperimentFunctionPicker"));
    functionPicker_->setAccessibleName(QStringLiteral("Local functions"));
    functionPicker_->setMaximumWidth(340);
    functionPicker_->setMinimumWidth(220);
    // currentIndexChanged also fires when code changes the picker, so changes during a refresh are
    // dropped. The index is -1 when the list has been cleared.
    connect(functionPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (updatingControls_ || index < 0) {
            return;
        }
        // The first entry, "Choose local function", carries a null id and so clears the selection.
        const QUuid id = functionPicker_->itemData(index).toUuid();
        lab_.setSelectedSavedExperimentPromptID(id.isNull() ? std::nullopt : std::optional<QUuid>(id));
    });
    pickerRow->addWidget(functionPicker_);
    loadButton_ = modelLabButton(
        QStringLiteral("Load"), QStringLiteral("modelExperimentLoad"), QStringLiteral("arrow.down.doc"), functionField);
    connect(loadButton_, &QPushButton::clicked, this, [this] { lab_.loadSelectedExperimentPrompt(); });
    pickerRow->addWidget(loadButton_);
    deleteButton_ = modelLabButton(
        QStringLiteral("Delete"), QStringLiteral("modelExperimentDelete"), QStringLiteral("trash"), functionField);
    connect(deleteButton_, &QPushButton::clicked, this, [this] { lab_.deleteSelectedExperimentPrompt(); });
    pickerRow->addWidget(deleteButton_);
    pickerRow->addStretch(1);
    functionField->contentLayout()->addLayout(pickerRow);
    runCard->contentLayout()->addWidget(functionField);

    auto* fileField = new SettingsField(QStringLiteral("Input file"), runCard);
    fileField->setObjectName(QStringLiteral("modelExperimentFileField"));
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(10);
    chooseFileButton_ = modelLabButton(QStringLiteral("Choose File"), QStringLiteral("modelExperimentChooseFile"),
        QStringLiteral("doc.badge.plus"), fileField);
    connect(chooseFileButton_, &QPushButton::clicked, this, [this] { lab_.loadExperimentContextFromFile(); });
    fileRow->addWidget(chooseFileButton_);
    fileCaption_ = modelLabCaption(noFileCaption, QStringLiteral("modelExperimentFileCaption"), fileField);
    // The caption asks for no width of its own, so a long path can't widen the page;
    // refreshState() shortens it to the width it gets.
    fileCaption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileRow->addWidget(fileCaption_, 1);
    fileField->contentLayout()->addLayout(fileRow);
    runCard->contentLayout()->addWidget(fileField);

    auto* modelField = new SettingsField(QStringLiteral("Model"), runCard);
    modelField->setObjectName(QStringLiteral("modelExperimentModelField"));
    modelPicker_ = new QComboBox(modelField);
    modelPicker_->setObjectName(QStringLiteral("modelExperimentModelPicker"));
    modelPicker_->setAccessibleName(QStringLiteral("Model"));
    modelPicker_->setMaximumWidth(460);
    modelPicker_->setMinimumWidth(260);
    connect(modelPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (updatingControls_ || index < 0) {
            return;
        }
        if (const auto kind = fromRawValue<LocalCleanupModelKind>(modelPicker_->itemData(index).toString())) {
            lab_.setExperimentModelKind(*kind);
        }
    });
    modelField->addWidget(modelPicker_);
    runCard->contentLayout()->addWidget(modelField);

    noModelsLabel_ = modelLabCaption(noModelsCaption, QStringLiteral("modelExperimentNoModels"), runCard);
    noModelsLabel_->setWordWrap(true);
    runCard->contentLayout()->addWidget(noModelsLabel_);
    modelNotes_ = new QWidget(runCard);
    modelNotes_->setObjectName(QStringLiteral("modelExperimentModelNotes"));
    auto* notes = new QVBoxLayout(modelNotes_);
    notes->setContentsMargins(0, 0, 0, 0);
    notes->setSpacing(4);
    statusLabel_ = modelLabCaption(QString(), QStringLiteral("modelExperimentModelStatus"), modelNotes_);
    statusLabel_->setWordWrap(true);
    notes->addWidget(statusLabel_);
    budgetLabel_ = modelLabCaption(QString(), QStringLiteral("modelExperimentPromptBudget"), modelNotes_);
    budgetLabel_->setWordWrap(true);
    notes->addWidget(budgetLabel_);
    runCard->contentLayout()->addWidget(modelNotes_);

    // Builds a captioned editor in a block of its own and derives the object names from one base:
    // "X" for the editor, "XBlock", "XCaption", and "XText" for the inner text widget. It captures
    // locals by reference, so it can't be kept beyond build().
    const auto addEditor = [&](const QString& caption, const QString& objectName, double minimum, double maximum) {
        auto* block = new QWidget(runCard);
        block->setObjectName(objectName + QStringLiteral("Block"));
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(modelLabCaption(caption, objectName + QStringLiteral("Caption"), block, QFont::DemiBold));
        auto* editor = new BorderedTextEditor(minimum, maximum, false, block);
        editor->setObjectName(objectName);
        editor->setAccessibleName(caption);
        editor->editor()->setObjectName(objectName + QStringLiteral("Text"));
        editor->editor()->setAccessibleName(caption);
        column->addWidget(editor);
        runCard->contentLayout()->addWidget(block);
        return editor;
    };
    systemPromptEditor_
        = addEditor(QStringLiteral("System prompt"), QStringLiteral("modelExperimentSystemPrompt"), 90, 140);
    connect(systemPromptEditor_, &BorderedTextEditor::textEdited, this, [this](const QString& text) {
        if (!updatingControls_) {
            lab_.setExperimentSystemPrompt(text);
        }
    });
    contextEditor_
        = addEditor(QStringLiteral("Context / user prompt"), QStringLiteral("modelExperimentContext"), 180, 320);
    connect(contextEditor_, &BorderedTextEditor::textEdited, this, [this](const QString& text) {
        if (!updatingControls_) {
            lab_.setExperimentContext(text);
        }
    });

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    runButton_ = modelLabButton(QStringLiteral("Run"), QStringLiteral("modelExperimentRun"), QString(), runCard);
    runButton_->setDefault(true);
    connect(runButton_, &QPushButton::clicked, this, [this] { lab_.runModelExperiment(); });
    runAllButton_ = modelLabButton(
        QStringLiteral("Run All Downloaded"), QStringLiteral("modelExperimentRunAll"), QString(), runCard);
    connect(runAllButton_, &QPushButton::clicked, this, [this] { lab_.runAllDownloaded(); });
    clearOutputButton_ = modelLabButton(
        QStringLiteral("Clear Output"), QStringLiteral("modelExperimentClearOutput"), QString(), runCard);
    connect(clearOutputButton_, &QPushButton::clicked, this, [this] { lab_.clearOutput(); });
    clearHistoryButton_ = modelLabButton(
        QStringLiteral("Clear History"), QStringLiteral("modelExperimentClearHistory"), QString(), runCard);
    connect(clearHistoryButton_, &QPushButton::clicked, this, [this] { lab_.clearHistory(); });
    for (QPushButton* button : { runButton_, runAllButton_, clearOutputButton_, clearHistoryButton_ }) {
        buttonRow->addWidget(button);
    }
    busyIndicator_ = new QLabel(runCard);
    busyIndicator_->setObjectName(QStringLiteral("modelExperimentBusyIndicator"));
    busyIndicator_->setAccessibleName(QStringLiteral("Generating"));
    busyIndicator_->setFixedSize(16, 16);
    buttonRow->addWidget(busyIndicator_);
    generatingLabel_
        = modelLabCaption(QStringLiteral("Generating"), QStringLiteral("modelExperimentGenerating"), runCard);
    buttonRow->addWidget(generatingLabel_);
    stopButton_ = modelLabButton(QStringLiteral("Stop"), QStringLiteral("modelExperimentStop"), QString(), runCard);
    connect(stopButton_, &QPushButton::clicked, this, [this] { lab_.stopModelExperiment(); });
    buttonRow->addWidget(stopButton_);
    buttonRow->addStretch(1);
    runCard->contentLayout()->addLayout(buttonRow);
    spinnerTimer_ = new QTimer(this);
    spinnerTimer_->setInterval(SpinnerIcon::intervalMs);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        // The modulo keeps the step within the spinner's frames and starts again at 0 after the
        // last. The colour is read for each frame, so a palette change shows at the next tick.
        spinnerStep_ = (spinnerStep_ + 1) % SpinnerIcon::steps;
        busyIndicator_->setPixmap(
            SpinnerIcon::frame(spinnerStep_, palette().color(QPalette::WindowText)).pixmap(16, 16));
    });

    notice_ = new ModelLabNoticeBackdrop(runCard);
    notice_->setObjectName(QStringLiteral("modelExperimentNotice"));
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(10, 10, 10, 10);
    noticeRow->setSpacing(6);
    auto* noticeIcon = new QLabel(notice_);
    noticeIcon->setObjectName(QStringLiteral("modelExperimentNoticeIcon"));
    noticeIcon->setPixmap(SymbolIcon::tinted(QStringLiteral("exclamationmark.triangle"), ThemeColors::systemRed(), 12));
    noticeRow->addWidget(noticeIcon, 0, Qt::AlignTop);
    noticeText_ = new QLabel(notice_);
    noticeText_->setObjectName(QStringLiteral("modelExperimentNoticeText"));
    noticeText_->setFont(SettingsFonts::caption());
    noticeText_->setWordWrap(true);
    noticeText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsFonts::makeColored(
        noticeText_, ThemeColors::readableOn(ThemeColors::systemRed(), palette().color(QPalette::Window)));
    noticeRow->addWidget(noticeText_, 1);
    runCard->contentLayout()->addWidget(notice_);
    page->addWidget(runCard);

    // --- Output ---
    auto* outputCard = new SettingsCard(QStringLiteral("Output"), this);
    outputCard->setObjectName(QStringLiteral("modelExperimentOutputCard"));
    outputCard->contentLayout()->setSpacing(10);
    auto* outputHeader = new QHBoxLayout;
    outputHeader->addWidget(modelLabCaption(
        QStringLiteral("Model output"), QStringLiteral("modelExperimentOutputCaption"), outputCard, QFont::DemiBold));
    outputHeader->addStretch(1);
    outputCounts_ = modelLabCaption(QString(), QStringLiteral("modelExperimentOutputCounts"), outputCard);
    outputCounts_->setFont(SettingsFonts::caption2());
    outputHeader->addWidget(outputCounts_);
    outputCard->contentLayout()->addLayout(outputHeader);
    // `outputBox_` and `rawBox_` must stay ModelLabAnswerBox objects: refreshOutput() casts them
    // back without a check. The minimum heights are 220 and 120.
    auto* answer = new ModelLabAnswerBox(220, outputCard);
    answer->setObjectName(QStringLiteral("modelExperimentOutput"));
    outputBox_ = answer;
    outputCard->contentLayout()->addWidget(outputBox_);
    rawTitle_ = modelLabCaption(
        QStringLiteral("Raw stream"), QStringLiteral("modelExperimentRawCaption"), outputCard, QFont::DemiBold);
    outputCard->contentLayout()->addWidget(rawTitle_);
    auto* raw = new ModelLabAnswerBox(120, outputCard);
    raw->setObjectName(QStringLiteral("modelExperimentRawOutput"));
    rawBox_ = raw;
    outputCard->contentLayout()->addWidget(rawBox_);
    page->addWidget(outputCard);

    // --- Run History ---
    historyCard_ = new SettingsCard(QStringLiteral("Run History"), this);
    historyCard_->setObjectName(QStringLiteral("modelExperimentHistoryCard"));
    historyColumn_ = historyCard_->contentLayout();
    historyColumn_->setSpacing(14);
    page->addWidget(historyCard_);
}

void ModelExperimentSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored; only a show made by the program counts as the page appearing.
    if (!event->spontaneous()) {
        lab_.appear();
    }
}

// Returns at once and passes the answer to `chosen` later: the picked path, or none when the user
// cancels. The dialog blocks input only to the window it belongs to, and WA_DeleteOnClose frees
// it.
void ModelExperimentSection::chooseFileWithDialog(std::function<void(std::optional<QString>)> chosen)
{
    auto* dialog = new QFileDialog(window());
    dialog->setObjectName(QStringLiteral("modelExperimentFileDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // the dialog has no message line of its own: the message is its title
    dialog->setWindowTitle(SettingsViewModelLab::fileChooserMessage);
    dialog->setLabelText(QFileDialog::Accept, SettingsViewModelLab::fileChooserAcceptLabel);
    // The callback is shared so that the handler can empty it before calling it: it is answered
    // once even if finished comes again.
    auto reply = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(chosen));
    connect(dialog, &QFileDialog::finished, dialog, [dialog, reply](int result) {
        const QStringList files = dialog->selectedFiles();
        if (*reply) {
            auto answer = std::move(*reply);
            *reply = nullptr;
            answer(
                result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.first()) : std::nullopt);
        }
    });
    // open() doesn't wait for the user, unlike exec(), so no nested event loop runs inside the
    // lab's request.
    dialog->open();
}

// Compares the picker with the lab's prompts and refills it only when a title, an id or the count
// differs, so a refresh in between doesn't disturb an open list. The caller has to have
// `updatingControls_` set, because clear(), addItem() and setCurrentIndex() can fire
// currentIndexChanged.
void ModelExperimentSection::rebuildFunctionPicker()
{
    const auto& prompts = lab_.savedExperimentPrompts();
    QStringList wanted { QStringLiteral("Choose local function") };
    for (const auto& prompt : prompts) {
        wanted << SettingsViewModelLab::functionPickerTitle(prompt);
    }
    bool same = functionPicker_->count() == wanted.size();
    for (int i = 0; same && i < wanted.size(); ++i) {
        // Entry 0 belongs to no prompt, so entry i stands for prompt i - 1: two prompts make three
        // entries. The test for i == 0 has to come first, or at(-1) would be read.
        same = functionPicker_->itemText(i) == wanted.at(i)
            && (i == 0 || functionPicker_->itemData(i).toUuid() == prompts.at(i - 1).id);
    }
    if (!same) {
        functionPicker_->clear();
        functionPicker_->addItem(wanted.first(), QUuid());
        for (qsizetype i = 0; i < prompts.size(); ++i) {
            functionPicker_->addItem(wanted.at(i + 1), prompts.at(i).id);
        }
    }
    // With no selection, or with one whose prompt is no longer listed, the picker falls back to
    // the first entry. The lab's selection isn't changed by this.
    int selected = 0;
    if (const auto& id = lab_.selectedSavedExperimentPromptID()) {
        const int found = functionPicker_->findData(*id);
        selected = found < 0 ? 0 : found;
    }
    functionPicker_->setCurrentIndex(selected);
}

// Works like rebuildFunctionPicker() and needs `updatingControls_` set too. It compares the kinds
// in order, so the same models in another order also cause a refill.
void ModelExperimentSection::rebuildModelPicker()
{
    const auto runnable = lab_.downloadedRunnableExperimentModels();
    bool same = modelPicker_->count() == runnable.size();
    for (int i = 0; same && i < runnable.size(); ++i) {
        same = modelPicker_->itemData(i).toString() == rawValue(runnable.at(i).kind);
    }
    if (!same) {
        modelPicker_->clear();
        for (const auto& descriptor : runnable) {
            modelPicker_->addItem(descriptor.displayName, rawValue(descriptor.kind));
        }
    }
    // a chosen kind that is not runnable shows no entry
    modelPicker_->setCurrentIndex(modelPicker_->findData(rawValue(lab_.experimentModelKind())));
}

// Brings the controls in line with the lab without knowing what changed, since it reads everything
// anew. `updatingControls_` is set for the whole method and cleared in the last line, so an early
// return in between would leave the pickers and editors deaf to the user.
void ModelExperimentSection::refreshState()
{
    updatingControls_ = true;
    const bool running = lab_.isRunningExperiment();

    // Setting the same text again would move the cursor to the end while the user types, as each
    // typed character may come back as a state change.
    if (titleField_->text() != lab_.experimentPromptTitle()) {
        titleField_->setText(lab_.experimentPromptTitle());
    }
    titleField_->setEnabled(!running);
    saveButton_->setEnabled(!running);
    rebuildFunctionPicker();
    functionPicker_->setEnabled(!running && !lab_.savedExperimentPrompts().isEmpty());
    const bool hasSelection = lab_.selectedSavedExperimentPromptID().has_value();
    loadButton_->setEnabled(!running && hasSelection);
    deleteButton_->setEnabled(!running && hasSelection);

    chooseFileButton_->setEnabled(!running);
    const QString file = lab_.experimentLoadedFileURL().value_or(noFileCaption);
    // The label's width may still be tiny before the first layout, so at least 200 pixels are
    // assumed for the shortening.
    setModelLabLabelText(fileCaption_,
        QFontMetrics(fileCaption_->font()).elidedText(file, Qt::ElideMiddle, std::max(200, fileCaption_->width())));
    // Has to follow the label's text, because setModelLabLabelText() makes the shortened path the
    // accessible name.
    fileCaption_->setAccessibleName(file);
    fileCaption_->setToolTip(file);

    rebuildModelPicker();
    const auto runnable = lab_.downloadedRunnableExperimentModels();
    modelPicker_->setEnabled(!running && !runnable.isEmpty());
    noModelsLabel_->setVisible(runnable.isEmpty());
    // The notes describe the chosen model only if it is among the runnable ones; otherwise
    // `chosen` is the end iterator, must not be read, and the notes are hidden.
    const auto chosen = std::find_if(
        runnable.cbegin(), runnable.cend(), [&](const auto& d) { return d.kind == lab_.experimentModelKind(); });
    modelNotes_->setVisible(chosen != runnable.cend());
    if (chosen != runnable.cend()) {
        setModelLabLabelText(statusLabel_, lab_.experimentModelStatusText(*chosen));
        setModelLabLabelText(budgetLabel_, lab_.experimentPromptBudgetText(*chosen));
    }

    systemPromptEditor_->setText(lab_.experimentSystemPrompt());
    contextEditor_->setText(lab_.experimentContext());

    const QString runText = running ? QStringLiteral("Running...") : QStringLiteral("Run");
    if (runButton_->text() != runText) {
        runButton_->setText(runText);
        runButton_->setAccessibleName(runText);
    }
    runButton_->setEnabled(lab_.canRun());
    runAllButton_->setEnabled(lab_.canRunAllDownloaded());
    clearOutputButton_->setEnabled(lab_.canClearOutput());
    clearHistoryButton_->setEnabled(lab_.canClearHistory());
    busyIndicator_->setVisible(running);
    generatingLabel_->setVisible(running);
    stopButton_->setVisible(running);
    // The active check keeps repeated state changes from restarting the interval, which would hold
    // the spinner still. The first frame is set here because the timer fires only after its first
    // interval.
    if (running && !spinnerTimer_->isActive()) {
        busyIndicator_->setPixmap(
            SpinnerIcon::frame(spinnerStep_, palette().color(QPalette::WindowText)).pixmap(16, 16));
        spinnerTimer_->start();
    } else if (!running) {
        spinnerTimer_->stop();
    }
    // An active timer means that output came in since the last refresh; with none pending there is
    // nothing to catch up.
    if (!running && outputTimer_->isActive()) {
        // a finished run shows its final text at once, not a refresh later
        outputTimer_->stop();
        refreshOutput();
    }

    const auto& message = lab_.experimentErrorMessage();
    notice_->setVisible(message.has_value());
    setModelLabLabelText(noticeText_, message.value_or(QString()));
    updatingControls_ = false;
}

void ModelExperimentSection::scheduleOutputRefresh()
{
    // the buttons follow at once (Clear Output); the text boxes at most every outputRefreshMs
    clearOutputButton_->setEnabled(lab_.canClearOutput());
    // A running timer isn't restarted: each restart would push the refresh back, and a steady
    // stream of pieces could hold it off until the end. Pieces that come in meanwhile are covered
    // by the same refresh, which reads the whole output.
    if (!outputTimer_->isActive()) {
        outputTimer_->start();
    }
}

void ModelExperimentSection::refreshOutput()
{
    setModelLabLabelText(outputCounts_, outputCountsText(lab_.experimentTokenCount(), lab_.experimentRawOutput()));
    static_cast<ModelLabAnswerBox*>(outputBox_)->showText(lab_.experimentOutput());
    // The raw stream shows only when it differs from the answer. While hidden, its box keeps an
    // older text and gets the current one when it shows again.
    const bool showsRaw = lab_.experimentRawOutput() != lab_.experimentOutput();
    rawTitle_->setVisible(showsRaw);
    rawBox_->setVisible(showsRaw);
    if (showsRaw) {
        static_cast<ModelLabAnswerBox*>(rawBox_)->showText(lab_.experimentRawOutput());
    }
    clearOutputButton_->setEnabled(lab_.canClearOutput());
}

// Matches the old cards to the current runs, reuses those that are equal, and makes new ones for
// the rest. With runs A, B and C and a new rating for B, the cards of A and C are kept, B gets a
// new one, and its old one is left in `previous` to be deleted.
void ModelExperimentSection::rebuildHistory()
{
    // the title stays, and so does the card of every run that is as it was (a run adds one card,
    // a rating replaces one); the cards follow the runs' order
    const auto& runs = lab_.experimentRuns();
    historyCard_->setVisible(!runs.isEmpty());
    QList<ModelExperimentRunCard*> previous = std::exchange(historyCards_, {});
    for (const auto& run : runs) {
        // The ids are compared first, so the comparison of whole runs is made only for a card of
        // the same run.
        const auto same = std::find_if(previous.begin(), previous.end(),
            [&](ModelExperimentRunCard* card) { return card->run().id == run.id && card->run() == run; });
        if (same != previous.end()) {
            // The pointer is taken before erase() makes the iterator invalid. A card erased from
            // `previous` can't be matched twice and is spared from the deletion below.
            historyCards_.append(*same);
            previous.erase(same);
            continue;
        }
        // The handler keeps a copy of the id, as `run` refers into the lab's list, which may have
        // changed by the time of a click. The page is the timer's context, so a rating still
        // waiting is dropped when the page is destroyed.
        const QUuid id = run.id;
        historyCards_.append(new ModelExperimentRunCard(
            run,
            [this, id](std::optional<qint64> rating) {
                // the card goes away with the rebuild this causes: rate after its click has returned
                QTimer::singleShot(0, this, [this, id, rating] { lab_.rateExperimentRun(id, rating); });
            },
            historyCard_));
    }
    // These cards belong to removed or changed runs. hide() takes them off the page now, as
    // deleteLater() frees them only when control is back in the event loop.
    for (ModelExperimentRunCard* card : previous) {
        card->hide();
        card->deleteLater();
    }
    // The cards are taken out and added again, as adding only the new ones would put them at the
    // end. removeWidget() does nothing for a card that isn't in the layout yet.
    for (ModelExperimentRunCard* card : historyCards_) {
        historyColumn_->removeWidget(card);
    }
    for (ModelExperimentRunCard* card : historyCards_) {
        historyColumn_->addWidget(card);
    }
}

// 1 token and a raw text of "abc" give "1 token · 3 raw chars". The length comes from
// GraphemeClusters rather than size(), which would count UTF-16 units.
QString ModelExperimentSection::outputCountsText(qint64 tokenCount, const QString& rawOutput)
{
    return ModelExperimentRunCard::tokenCountText(tokenCount) + QStringLiteral(" · ")
        + QString::number(GraphemeClusters::count(rawOutput)) + QStringLiteral(" raw chars");
}
