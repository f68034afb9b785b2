/*
 * Builds the fixed-size import console and keeps it in step with a shared WikiGenerationRun. The
 * constructor lays out the title bar, header, work pane, review holder, error panel and status
 * bar, then connects the run's signals and calls the refreshers once to fill the empty labels.
 * From then on signals drive the refreshers: streamed output touches the terminal and throughput,
 * most other changes redraw everything. refreshPane picks one of three bodies (review, error,
 * work) and moves the single next-source panel to where it is needed. User actions leave through
 * the onMinimize, onCancel and onClose callbacks.
 */
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"

#include "UI/Components/AppArtwork.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/WikiGenerationConsoleParts.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

// ---- Shared drawing helpers ---------------------------------------------------------------------

QFont ConsoleLook::font(int pixels, QFont::Weight weight, bool monospaced)
{
    // The proportional case starts from the application's default font. The size is set in pixels
    // rather than points, so the text keeps its proportion to the fixed pixel heights used
    // throughout the sheet.
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor ConsoleLook::black(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

QColor ConsoleLook::white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// Red, green and blue are written as 0 to 255 and alpha as a fraction from 0 to 1, so opaque black
// gives "rgba(0, 0, 0, 1)".
QString ConsoleLook::css(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

void ConsoleLook::paint(QWidget* widget, const QColor& text)
{
    // Starts from the widget's current palette so that roles other than the three text roles keep
    // their colours.
    QPalette palette = widget->palette();
    // All three groups get the same colour; otherwise the text would change shade when the window
    // loses focus or the widget is disabled.
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    widget->setPalette(palette);
}

// The label has no parent yet. Callers add it to a layout, and the widget that owns the layout
// then becomes its parent and owner.
QLabel* ConsoleLook::label(const QString& objectName, const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    // Messages and source titles go into these labels; with Qt's automatic format, text that looks
    // like HTML would be rendered as markup instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    paint(label, color);
    return label;
}

ElidedLabel* ConsoleLook::elided(
    const QString& objectName, const QFont& font, const QColor& color, Qt::TextElideMode mode)
{
    auto* label = new ElidedLabel(objectName, mode);
    label->setFont(font);
    // One line of the font, fixed, so the row keeps its height while its text is empty or
    // changing.
    label->setFixedHeight(QFontMetrics(font).height());
    paint(label, color);
    return label;
}

void ConsoleLook::setText(QLabel* label, const QString& text)
{
    // An elided label is given its full text through its own setter and shortens it itself. The
    // check is made here so that callers can pass either kind of label.
    if (auto* elided = dynamic_cast<ElidedLabel*>(label)) {
        elided->setFullText(text);
        return;
    }
    // The refreshers run often and mostly with unchanged text; comparing first avoids needless
    // layout work and keeps the accessible name in step with the text.
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
}

// ---- The mascot ---------------------------------------------------------------------------------------

SaffelCharacterView::SaffelCharacterView(int size, QWidget* parent)
    : QWidget(parent)
    , size_(size)
{
    setObjectName(QStringLiteral("saffelCharacter"));
    setAccessibleName(QStringLiteral("Vornt Saffel"));
    // The widget's size stays fixed while the picture is scaled inside paintEvent, so breathing
    // never disturbs the layout around it.
    setFixedSize(size, size);
    // drawn a little larger than the square: the console's breathing swells it by 3.5 %
    const QPixmap image = AppArtwork::mascot(size, qApp->devicePixelRatio() * 1.04);
    // A null image leaves isSymbol_ true and the symbol is used. Its side is truncated to whole
    // pixels: for a size of 20, 20 * 0.62 = 12.4 gives 12.
    if (!image.isNull()) {
        picture_ = image;
        isSymbol_ = false;
    } else {
        // the symbol at 0.62 of the side, as a glyph of that size would be
        picture_
            = SymbolIcon::tinted(QStringLiteral("brain.head.profile"), ThemeColors::systemOrange(), int(size * 0.62));
    }
}

void SaffelCharacterView::setScale(double scale)
{
    if (scale_ != scale) {
        scale_ = scale;
        update();
    }
}

void SaffelCharacterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the centre before scaling, so the picture grows evenly on all sides. In
    // the opposite order the offset itself would be scaled and the picture would drift.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale_, scale_);
    QSizeF shown = picture_.deviceIndependentSize();
    // The image is fitted to the square with its proportions kept, so a 40 by 20 picture in a size
    // of 20 is shown 20 by 10. The symbol was already made at its reduced size and must not be
    // stretched to the full square.
    if (!isSymbol_) {
        shown.scale(size_, size_, Qt::KeepAspectRatio);
    }
    // The target is in logical units around the origin, while the source rectangle is in the
    // pixmap's own pixels; on a high-density screen the two differ.
    painter.drawPixmap(
        QRectF(QPointF(-shown.width() / 2, -shown.height() / 2), shown), picture_, QRectF(picture_.rect()));
}

// ---- The sheet ------------------------------------------------------------------------------------------

WikiGenerationConsoleSheet::WikiGenerationConsoleSheet(
    std::shared_ptr<WikiGenerationRun> run, Clock clock, QWidget* parent)
    : QWidget(parent)
    , run_(std::move(run))
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , displayNow_(clock_())
    , tickTimer_(new QTimer(this))
    , breathing_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("WikiGenerationConsoleSheet"));
    setAccessibleName(QStringLiteral("Vornt Saffel Import"));
    setFixedSize(sheetWidth, sheetHeight);
    // The sheet itself takes the keyboard focus, which lets keyPressEvent see Escape; the title
    // bar buttons refuse focus for their part.
    setFocusPolicy(Qt::StrongFocus);
    ConsoleLook::paint(this, Qt::black);

    auto* frame = new QVBoxLayout(this);
    // the 1-point border is drawn around the children
    frame->setContentsMargins(1, 1, 1, 1);
    frame->setSpacing(0);
    frame->addWidget(buildTitleBar());

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("consoleBody"));
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(18, 18, 18, 18);
    body_->setSpacing(12);
    body_->addWidget(buildHeader());

    // The work pane and the review holder are siblings in the body. Both exist from the start, and
    // refreshPane shows one or the other.
    workPane_ = new QWidget;
    workPane_->setObjectName(QStringLiteral("terminalPane"));
    workLayout_ = new QVBoxLayout(workPane_);
    workLayout_->setContentsMargins(0, 0, 0, 0);
    workLayout_->setSpacing(10);
    terminal_ = makeTerminal(QStringLiteral("terminalView"));
    workLayout_->addWidget(terminal_);
    body_->addWidget(workPane_);

    reviewHolder_ = new QWidget;
    reviewHolder_->setObjectName(QStringLiteral("reviewHolder"));
    reviewLayout_ = new QVBoxLayout(reviewHolder_);
    reviewLayout_->setContentsMargins(0, 0, 0, 0);
    reviewLayout_->setSpacing(10);
    body_->addWidget(reviewHolder_);

    body_->addWidget(buildErrorPanel());
    // There is one next-source panel for both bodies. It starts in the work pane, and refreshPane
    // moves it into the review layout and back.
    nextPanel_ = buildNextSourcePanel();
    workLayout_->addWidget(nextPanel_);
    // Takes up the height left over by the visible body, so the header and pane stay at the top.
    body_->addStretch(1);
    frame->addWidget(body, 1);
    frame->addWidget(buildStatusBar());

    // the mascot breathes between 0.965 and 1.035, 0.9 s each way, eased at both ends
    breathing_->setStartValue(0.0);
    breathing_->setEndValue(1.0);
    breathing_->setDuration(1800);
    breathing_->setLoopCount(-1);
    connect(breathing_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // One run from 0 to 1 is folded into a way out and a way back. Progress 0.25 gives leg
        // 0.5, eased 0.5 and scale 1.0; progress 0.5 gives leg 1 and scale 1.035; progress 1 is
        // back at 0.965, where the next loop starts, so there is no jump.
        const double progress = value.toDouble();
        const double leg = progress < 0.5 ? progress * 2 : (1 - progress) * 2;
        const double eased = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(leg);
        // The mascot is looked up on each step because refreshHeader deletes and replaces it when
        // its size changes; a pointer captured once would dangle.
        if (auto* mascot = dynamic_cast<SaffelCharacterView*>(mascot_)) {
            mascot->setScale(0.965 + 0.07 * eased);
        }
    });

    tickTimer_->setInterval(1000);
    tickTimer_->setTimerType(Qt::PreciseTimer);
    connect(tickTimer_, &QTimer::timeout, this, [this] { tick(); });
    tickTimer_->start();

    // Signals report only later changes, so the calls below show whatever state the run already
    // has. They need the widgets made by the build methods above, so they stay at the end of the
    // constructor.
    connectRun();
    refreshHeader();
    refreshThroughput();
    refreshChrome();
    refreshNextSourcePanel();
    refreshPane();
    // Fills the terminal without scrolling and records the shown text, against which later
    // streamed text is compared.
    refreshTerminal(false);
}

WikiGenerationConsoleSheet::~WikiGenerationConsoleSheet() = default;

// Returns 1.0 when there is no mascot, which is the case when refreshHeader asks before creating
// the first one.
double WikiGenerationConsoleSheet::mascotScale() const
{
    auto* mascot = dynamic_cast<SaffelCharacterView*>(mascot_);
    return mascot != nullptr ? mascot->scale() : 1.0;
}

QWidget* WikiGenerationConsoleSheet::saffelCharacter(int size)
{
    return new SaffelCharacterView(size);
}

// The object name also serves as the style sheet's selector, which limits the look to that
// terminal. Each terminal therefore needs a name of its own that is valid as a selector.
QPlainTextEdit* WikiGenerationConsoleSheet::makeTerminal(const QString& objectName)
{
    auto* terminal = new QPlainTextEdit;
    terminal->setObjectName(objectName);
    terminal->setAccessibleName(QStringLiteral("Model output"));
    terminal->setReadOnly(true);
    // Must follow setReadOnly, which resets the interaction flags and would drop selection by
    // keyboard.
    terminal->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    terminal->setFont(ConsoleLook::font(12, QFont::Normal, true));
    terminal->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    terminal->document()->setDocumentMargin(14);
    terminal->setStyleSheet(
        QStringLiteral("QPlainTextEdit#%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 8px; }")
            .arg(objectName, ConsoleLook::css(ConsoleLook::black(0.82)), ConsoleLook::css(ConsoleLook::white(0.88)),
                ConsoleLook::css(ConsoleLook::white(0.08))));
    return terminal;
}

QWidget* WikiGenerationConsoleSheet::buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("consoleHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    // An empty holder keeps the mascot's place in the row; refreshHeader puts the mascot in and
    // can swap it without rebuilding the header.
    mascotHolder_ = new QWidget;
    mascotHolder_->setObjectName(QStringLiteral("headerMascot"));
    auto* mascotLayout = new QVBoxLayout(mascotHolder_);
    mascotLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(mascotHolder_, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    headline_ = ConsoleLook::label(
        QStringLiteral("consoleHeadline"), QString(), ConsoleLook::font(23, QFont::DemiBold), Qt::black);
    lines->addWidget(headline_);
    activeProcessing_ = ConsoleLook::elided(
        QStringLiteral("activeProcessingText"), ConsoleLook::font(12, QFont::Medium), ConsoleLook::black(0.74));
    lines->addWidget(activeProcessing_);
    status_ = ConsoleLook::elided(
        QStringLiteral("runStatus"), ConsoleLook::font(11, QFont::Normal, true), ConsoleLook::black(0.7));
    lines->addWidget(status_);
    failedSources_ = ConsoleLook::label(QStringLiteral("failedSources"), QString(),
        ConsoleLook::font(11, QFont::Normal, true), ThemeColors::systemRed());
    failedSources_->setWordWrap(true);
    failedSources_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until refreshHeader finds a non-empty list of failures, so an empty label takes no
    // space between the lines.
    failedSources_->hide();
    lines->addWidget(failedSources_);
    lines->addStretch(1);
    row->addLayout(lines, 1);

    auto* counters = new QVBoxLayout;
    counters->setSpacing(4);
    tokenCounter_ = ConsoleLook::label(
        QStringLiteral("tokenCounterText"), QString(), ConsoleLook::font(12, QFont::DemiBold, true), Qt::black);
    sourceProgress_ = ConsoleLook::label(QStringLiteral("sourceProgressText"), QString(),
        ConsoleLook::font(11, QFont::Normal, true), ConsoleLook::black(0.68));
    throughput_ = ConsoleLook::label(QStringLiteral("throughputText"), QString(),
        ConsoleLook::font(10, QFont::Normal, true), ConsoleLook::black(0.68));
    for (QLabel* label : { tokenCounter_, sourceProgress_, throughput_ }) {
        counters->addWidget(label, 0, Qt::AlignRight);
    }
    counters->addStretch(1);
    row->addLayout(counters);
    return header;
}

QWidget* WikiGenerationConsoleSheet::buildTitleBar()
{
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("windows95TitleBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#windows95TitleBar { background: %1; }")
                           .arg(ConsoleLook::css(QColor::fromRgbF(0.04f, 0.14f, 0.48f))));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    // This small mascot stays still: the breathing animation scales the one in mascot_.
    titleMascot_ = saffelCharacter(20);
    row->addWidget(titleMascot_);
    row->addWidget(ConsoleLook::label(QStringLiteral("consoleTitle"), QStringLiteral("Vornt Saffel Import"),
        ConsoleLook::font(12, QFont::Bold), Qt::white));
    row->addStretch(1);
    scope_ = ConsoleLook::label(QStringLiteral("consoleScope"), scopeText(*run_),
        ConsoleLook::font(11, QFont::DemiBold, true), ConsoleLook::white(0.88));
    row->addWidget(scope_);
    const QString buttonLook
        = QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: black; padding: 2px 10px; }")
              .arg(ConsoleLook::css(QColor::fromRgbF(0.86f, 0.86f, 0.82f)), ConsoleLook::css(ConsoleLook::black(0.45)));
    minimize_ = SheetControls::button(QStringLiteral("minimizeButton"), QStringLiteral("Minimize"));
    stopOrClose_ = SheetControls::button(QStringLiteral("stopOrCloseButton"), QStringLiteral("Stop"));
    for (QPushButton* button : { minimize_, stopOrClose_ }) {
        button->setFlat(true);
        button->setFont(ConsoleLook::font(11, QFont::Bold));
        button->setStyleSheet(buttonLook);
        // Clicking a button leaves the focus where it was, so Escape still reaches the sheet and
        // the space bar cannot press Stop by accident.
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
    }
    connect(minimize_, &QPushButton::clicked, this, [this] {
        // The batch state is tested again at the moment of the click, whatever the button's
        // visibility was when last refreshed.
        if (onMinimize && !run_->isBatch()) {
            onMinimize();
        }
    });
    connect(stopOrClose_, &QPushButton::clicked, this, [this] {
        // The run's present state decides, not the button's caption: a click after the run has
        // ended closes the sheet instead of cancelling. An unset callback makes the click do
        // nothing.
        if (run_->isRunning()) {
            if (onCancel) {
                onCancel();
            }
        } else if (onClose) {
            onClose();
        }
    });
    titleBar_ = bar;
    return bar;
}

QWidget* WikiGenerationConsoleSheet::buildStatusBar()
{
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("windows95StatusBar"));
    bar->setStyleSheet(
        QStringLiteral("QFrame#windows95StatusBar { background: %1; border: 1px solid %2; }")
            .arg(ConsoleLook::css(ConsoleLook::panelColor()), ConsoleLook::css(ConsoleLook::white(0.45))));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(8);
    const QFont font = ConsoleLook::font(11, QFont::Normal, true);
    statusLeft_ = ConsoleLook::label(QStringLiteral("statusBarText"), QString(), font, ConsoleLook::black(0.72));
    row->addWidget(statusLeft_);
    row->addStretch(1);
    statusRight_ = ConsoleLook::elided(QStringLiteral("nextSourceSummaryText"), font, ConsoleLook::black(0.72));
    statusRight_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The summary's stretch of 2 against the spacer's 1 gives it the larger share of the free
    // width before its text is shortened.
    row->addWidget(statusRight_, 2);
    statusBar_ = bar;
    return bar;
}

QWidget* WikiGenerationConsoleSheet::buildErrorPanel()
{
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("windows95ErrorPanel"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#windows95ErrorPanel { background: %1; border: 1px solid %2; }")
            .arg(ConsoleLook::css(ConsoleLook::panelColor()), ConsoleLook::css(ConsoleLook::black(0.42))));
    // The height is fixed, and the terminal below has the only stretch, so a long wrapped message
    // takes its room from the terminal rather than making the sheet taller.
    panel->setFixedHeight(518);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("errorIcon"));
    icon->setPixmap(SymbolIcon::tinted(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::systemRed(), 22));
    heading->addWidget(icon);
    heading->addWidget(ConsoleLook::label(QStringLiteral("errorHeading"), QStringLiteral("Import stopped"),
        ConsoleLook::font(17, QFont::Bold), Qt::black));
    heading->addStretch(1);
    column->addLayout(heading);
    errorMessage_ = ConsoleLook::label(QStringLiteral("errorMessage"), QString(),
        ConsoleLook::font(12, QFont::Normal, true), ThemeColors::systemRed());
    errorMessage_->setWordWrap(true);
    errorMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(errorMessage_);
    // A second terminal is used because the first lives in the work pane, which is hidden while an
    // error is shown.
    errorTerminal_ = makeTerminal(QStringLiteral("errorTerminalView"));
    column->addWidget(errorTerminal_, 1);
    errorPanel_ = panel;
    return panel;
}

QWidget* WikiGenerationConsoleSheet::buildNextSourcePanel()
{
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("nextSourceInlinePanel"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#nextSourceInlinePanel { background: %1; border: 1px solid %2; }")
            .arg(ConsoleLook::css(ConsoleLook::panelColor()), ConsoleLook::css(ConsoleLook::black(0.42))));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    nextIcon_ = new QLabel;
    nextIcon_->setObjectName(QStringLiteral("nextSourceIcon"));
    nextIcon_->setFixedWidth(18);
    row->addWidget(nextIcon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    nextTitle_ = ConsoleLook::label(
        QStringLiteral("nextSourceInlineTitle"), QString(), ConsoleLook::font(12, QFont::Bold), Qt::black);
    names->addWidget(nextTitle_);
    nextName_ = ConsoleLook::elided(
        QStringLiteral("nextSourceTitle"), ConsoleLook::font(10, QFont::Normal, true), ConsoleLook::black(0.64));
    names->addWidget(nextName_);
    row->addLayout(names, 1);
    nextSpinner_ = new SpinnerLabel(QStringLiteral("nextSourceSpinner"), 16);
    row->addWidget(nextSpinner_);
    nextTokens_ = ConsoleLook::label(QStringLiteral("nextSourceTokens"), QString(),
        ConsoleLook::font(10, QFont::DemiBold, true), ConsoleLook::black(0.68));
    row->addWidget(nextTokens_);
    column->addLayout(row);
    nextTerminal_ = ConsoleLook::label(QStringLiteral("nextSourceTerminal"), QString(),
        ConsoleLook::font(10, QFont::Normal, true), ConsoleLook::white(0.84));
    // With the width ignored, a long line of preloaded text is cut at the panel's edge; otherwise
    // the unwrapped label would demand its full width and widen the layout beyond the fixed sheet.
    nextTerminal_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nextTerminal_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    nextTerminal_->setStyleSheet(
        QStringLiteral("QLabel#nextSourceTerminal { background: %1; border: 1px solid %2; padding: 7px 10px; }")
            .arg(ConsoleLook::css(ConsoleLook::black(0.78)), ConsoleLook::css(ConsoleLook::white(0.12))));
    column->addWidget(nextTerminal_, 1);
    return panel;
}

// ---- Following the run --------------------------------------------------------------------------------

void WikiGenerationConsoleSheet::connectRun()
{
    // A plain pointer is enough for connecting: run_ keeps the run alive as long as the sheet, and
    // passing the sheet as context ends the connections when it is destroyed first.
    WikiGenerationRun* run = run_.get();
    // a streamed token: the terminal, the throughput and the counter, nothing else
    connect(run, &WikiGenerationRun::functionsChanged, this, [this] {
        refreshTerminal(true);
        refreshThroughput();
    });
    connect(run, &WikiGenerationRun::estimatedInputTokensChanged, this,
        [this] { ConsoleLook::setText(tokenCounter_, tokenCounterText(*run_)); });
    connect(run, &WikiGenerationRun::estimatedOutputTokensChanged, this,
        [this] { ConsoleLook::setText(tokenCounter_, tokenCounterText(*run_)); });
    // Redraws the whole sheet from the run's state, so a handler need not know what changed. This
    // is affordable because label and terminal updates skip text that is already shown.
    const auto everything = [this] {
        refreshHeader();
        refreshThroughput();
        refreshChrome();
        refreshNextSourcePanel();
        refreshPane();
        refreshTerminal(true);
    };
    // The signals in this list must share one member-pointer type for the loop to compile; a
    // signal with different parameters needs its own connect call.
    for (auto signal : { &WikiGenerationRun::statusChanged, &WikiGenerationRun::selectedFunctionIDChanged,
             &WikiGenerationRun::resultChanged, &WikiGenerationRun::errorMessageChanged,
             &WikiGenerationRun::isRunningChanged, &WikiGenerationRun::totalSourceCountChanged,
             &WikiGenerationRun::completedSourceCountChanged, &WikiGenerationRun::currentSourceIndexChanged,
             &WikiGenerationRun::currentSourceTitleChanged, &WikiGenerationRun::nextSourceTitleChanged,
             &WikiGenerationRun::nextSourceStatusChanged, &WikiGenerationRun::nextSourceInputTokensChanged,
             &WikiGenerationRun::nextSourceTerminalTextChanged, &WikiGenerationRun::nextSourceReviewDraftChanged,
             &WikiGenerationRun::nextSourceFailedChanged, &WikiGenerationRun::isWaitingForPreparedSourceChanged,
             &WikiGenerationRun::reviewDraftChanged, &WikiGenerationRun::failedSourceSummariesChanged,
             &WikiGenerationRun::resultChanged }) {
        connect(run, signal, this, everything);
    }
    // Decisions made during a review go to refreshRows instead of the full refresh.
    for (auto signal : { &WikiGenerationRun::reviewEntityDecisionsChanged,
             &WikiGenerationRun::reviewTopicDecisionsChanged, &WikiGenerationRun::reviewClaimDecisionsChanged }) {
        connect(run, signal, this, [this] { refreshRows(); });
    }
}

void WikiGenerationConsoleSheet::refreshHeader()
{
    const int size = headerMascotSize(*run_);
    // The mascot is rebuilt only when its size changes, since the picture is prepared for one
    // size.
    if (size != mascotSize_) {
        // Read before the old mascot is deleted, so the new one continues at the same point of the
        // breath. Before the first show it starts at 0.965, where the animation begins.
        const double scale = mascotScale();
        delete mascot_;
        mascot_ = saffelCharacter(size);
        static_cast<SaffelCharacterView*>(mascot_)->setScale(saffelPulse_ ? scale : 0.965);
        mascotHolder_->layout()->addWidget(mascot_);
        mascotSize_ = size;
    }
    ConsoleLook::setText(headline_, headlineText(*run_));
    ConsoleLook::setText(activeProcessing_, activeProcessingText(*run_));
    ConsoleLook::setText(status_, run_->status());
    const QString failed = failedSourcesText(*run_);
    ConsoleLook::setText(failedSources_, failed);
    failedSources_->setVisible(!failed.isEmpty());
    ConsoleLook::setText(tokenCounter_, tokenCounterText(*run_));
    ConsoleLook::setText(sourceProgress_, sourceProgressText(*run_));
}

void WikiGenerationConsoleSheet::refreshThroughput()
{
    // Without a selected call there is nothing to measure and the label is hidden. The current
    // time is passed in, so the once-a-second tick can update the figure even when no new output
    // arrives.
    const auto call = run_->selectedFunction();
    throughput_->setVisible(call.has_value());
    if (call) {
        ConsoleLook::setText(throughput_, throughputText(*call, clock_()));
    }
}

namespace {

// Shows `text` in a terminal that showed `shown`: appended when it only grew, else replaced;
// then, when asked, scrolled to the bottom at once.
void showConsoleTerminalText(QPlainTextEdit* terminal, QString& shown, const QString& text, bool scroll)
{
    if (text != shown) {
        // When the new text only extends the old, just the tail is inserted: "ab" becoming "abc"
        // inserts "c". This spares the document a full reload on each token. Text that shrank or
        // differs, or a terminal that was empty, takes the replacing branch.
        if (!shown.isEmpty() && text.startsWith(shown)) {
            // A separate cursor does the insertion, so the view's own cursor is not sent to the
            // end as it would be by typing through it.
            QTextCursor end(terminal->document());
            end.movePosition(QTextCursor::End);
            end.insertText(text.mid(shown.size()));
        } else {
            terminal->setPlainText(text);
        }
        // Passed by reference, this is the caller's record for that one terminal. It has to match
        // the document exactly, or the next append would cut the text at the wrong place.
        shown = text;
    } else if (!scroll) {
        return;
    }
    if (scroll) {
        QScrollBar* bar = terminal->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

} // namespace

void WikiGenerationConsoleSheet::refreshTerminal(bool scroll)
{
    const QString text = run_->terminalText();
    // Compared before the helper is called, because the helper overwrites the record. Scrolling
    // then follows new text only, so a status change does not pull a reader who has scrolled up
    // back to the bottom.
    const bool changed = text != shownTerminalText_;
    showConsoleTerminalText(terminal_, shownTerminalText_, text, scroll && changed);
    // The error terminal is filled only while there is an error. It keeps its own record, so on
    // the first error it receives the whole text at once.
    if (run_->errorMessage()) {
        const bool errorChanged = text != shownErrorTerminalText_;
        showConsoleTerminalText(errorTerminal_, shownErrorTerminalText_, text, scroll && errorChanged);
    }
}

void WikiGenerationConsoleSheet::refreshChrome()
{
    ConsoleLook::setText(scope_, scopeText(*run_));
    // Visibility depends on whether a callback is set as well as on the run, so this must be
    // refreshed after onMinimize is assigned.
    minimize_->setVisible(showsMinimize(*run_, bool(onMinimize)));
    const QString action = run_->isRunning() ? QStringLiteral("Stop") : QStringLiteral("Close");
    stopOrClose_->setText(action);
    stopOrClose_->setAccessibleName(action);
    ConsoleLook::setText(statusLeft_, statusBarText(*run_));
    const auto summary = nextSourceSummaryText(*run_);
    statusRight_->setVisible(summary.has_value());
    // An absent summary also empties the label, so no old text remains behind the hidden widget.
    ConsoleLook::setText(statusRight_, summary.value_or(QString()));
    ConsoleLook::setText(errorMessage_, errorPanelMessage(*run_));
}

void WikiGenerationConsoleSheet::refreshNextSourcePanel()
{
    const WikiGenerationRun& run = *run_;
    nextIcon_->setPixmap(SymbolIcon::tinted(nextSourceInlineIcon(run), nextSourceInlineTint(run), 16));
    nextIcon_->setAccessibleName(nextSourceInlineIcon(run));
    ConsoleLook::setText(nextTitle_, nextSourceInlineTitle(run));
    // Without a title the name line is hidden, while the preload text below falls back to "next
    // meeting".
    nextName_->setVisible(run.nextSourceTitle().has_value());
    ConsoleLook::setText(nextName_, run.nextSourceTitle().value_or(QString()));
    nextSpinner_->setVisible(nextSourceState(run) == NextSourceState::working);
    const auto badge = nextSourceTokenBadge(run);
    nextTokens_->setVisible(badge.has_value());
    ConsoleLook::setText(nextTokens_, badge.value_or(QString()));
    const QString preload
        = nextPreloadTerminalText(run, run.nextSourceTitle().value_or(QStringLiteral("next meeting")));
    ConsoleLook::setText(nextTerminal_, firstLines(preload, 3));
}

// Chooses the body in a fixed order: a review draft comes before an error, and an error before the
// work pane. A run with both a draft and an error therefore shows the review.
void WikiGenerationConsoleSheet::refreshPane()
{
    const WikiGenerationRun& run = *run_;
    const bool withNext = shouldShowNextSourceInlinePanel(run);
    if (run.reviewDraft()) {
        // Rebuilt only for a draft with another id; the full refresh passes here on many signals,
        // and rebuilding each time would discard the widgets the user is working in.
        if (shownDraftID_ != run.reviewDraft()->id) {
            rebuildReview();
        }
        // With the next-source panel the heights add up to 398 + 10 spacing + 110 = 518, the
        // height of the error panel.
        reviewPane_->setFixedHeight(withNext ? 398 : 516);
        // Adding the panel here takes it out of the layout it was in. Its visibility is set after
        // the move because changing a widget's parent hides it.
        reviewLayout_->addWidget(nextPanel_);
        nextPanel_->setFixedHeight(110);
        nextPanel_->setVisible(withNext);
        workPane_->hide();
        errorPanel_->hide();
        reviewHolder_->show();
        return;
    }
    // A review pane is still there although the draft is gone. rebuildReview is called with no
    // draft in this case, so it has to handle that.
    if (reviewPane_ != nullptr) {
        rebuildReview();
    }
    reviewHolder_->hide();
    if (run.errorMessage()) {
        workPane_->hide();
        nextPanel_->hide();
        errorPanel_->show();
        return;
    }
    errorPanel_->hide();
    // With the next-source panel, 416 + 10 spacing + 90 = 516, the same height the terminal has
    // alone, so the body does not jump when the panel comes or goes.
    terminal_->setFixedHeight(withNext ? 416 : 516);
    workLayout_->addWidget(nextPanel_);
    nextPanel_->setFixedHeight(90);
    nextPanel_->setVisible(withNext);
    workPane_->show();
}

void WikiGenerationConsoleSheet::tick()
{
    // Runs once a second from tickTimer_, whether or not the run reports anything.
    displayNow_ = clock_();
    refreshThroughput();
}

// ---- Events -------------------------------------------------------------------------------------------------

void WikiGenerationConsoleSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The callbacks are assigned after construction, when the constructor's own refresh has
    // already run; refreshing here lets the Minimize button take them into account.
    refreshChrome();
    // The flag makes the animation start on the first show only, so showing the sheet again does
    // not restart the breath. refreshHeader reads the same flag to choose a new mascot's scale.
    if (!saffelPulse_) {
        saffelPulse_ = true;
        breathing_->start();
    }
}

void WikiGenerationConsoleSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), bodyColor());
    painter.setPen(QPen(ConsoleLook::black(0.55), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // A 1-wide pen is centred on its line, so the half-unit inset keeps the whole stroke within
    // the sheet's outermost pixels, the strip left free by the frame's margins of 1.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void WikiGenerationConsoleSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // refused while the run runs
        if (!run_->isRunning() && onClose) {
            onClose();
        }
        // Escape is consumed even when it is refused; passed on, it could reach a parent that
        // closes on it while the run is still going.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
