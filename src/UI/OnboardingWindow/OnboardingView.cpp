/*
 * Runs the first-run window, a fixed-size view that holds one page at a time and replaces it when
 * the page calls the callback it was given. That callback works out the next step number at the
 * moment it runs, setCurrentStep retires the old page, and makePage builds the new one, so a page
 * never knows its successor. The last page locks itself after one press and calls
 * completeOnboarding, which stores the finished flag before it queues the owner's completion.
 * Callbacks may run while their own page is being replaced, so pages are deleted late and the view
 * is reached through a guarded pointer.
 */
#include "UI/OnboardingWindow/OnboardingView.h"

#include "App/AppSettings.h"
#include "Meeting/GranolaImporter.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/OnboardingWindow/GranolaOnboardingStep.h"
#include "UI/OnboardingWindow/OnboardingRows.h"
#include "UI/OnboardingWindow/SetupStep.h"
#include "UI/OnboardingWindow/TryItStep.h"
#include "UI/StatusTrayIcon.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// The label is returned without a parent; it gets an owner when the caller puts it in a widget's
// layout.
QLabel* onboardingSymbol(const QString& objectName, const QString& symbol, const QColor& tint, int pixels)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    SymbolIcon::describe(label, symbol);
    label->setPixmap(SymbolIcon::tinted(symbol, tint, pixels));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The page's main button: stretched to the width, 40 px from the sides and 24 px above the bottom.
QPushButton* onboardingMainButton(const QString& objectName, const QString& text, QVBoxLayout* page)
{
    auto* button = SheetControls::button(objectName, text);
    button->setFont(SettingsFonts::sized(13, QFont::DemiBold));
    button->setMinimumHeight(32);
    SheetControls::makeProminent(button, ThemeColors::systemOrange());
    // The button is alone in its row, so it gets the whole width between the margins. The page
    // takes over the row, and the widget that owns the page becomes the button's parent.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(40, 0, 40, 24);
    row->addWidget(button);
    page->addLayout(row);
    return button;
}

// A box with rounded corners filled with `fill` and edged with `edge` (none: no edge).
class OnboardingCard : public QWidget {
public:
    OnboardingCard(QColor fill, QColor edge, qreal radius)
        : fill_(std::move(fill))
        , edge_(std::move(edge))
        , radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the one-pixel edge inside the widget. On a box 100 px wide
        // the path runs from 0.5 to 99.5, so the stroke covers 0 to 100; along the bare rectangle,
        // half of it would be cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        // An invalid fill stands for the palette's Base colour, which is read at each paint and so
        // follows a palette change.
        painter.fillPath(path, fill_.isValid() ? fill_ : palette().color(QPalette::Base));
        if (edge_.isValid()) {
            painter.setPen(QPen(edge_, 1));
            painter.drawPath(path);
        }
    }

private:
    QColor fill_;
    QColor edge_;
    qreal radius_;
};

QPixmap welcomeIconPicture()
{
    QIcon icon = QApplication::windowIcon();
    // An icon can be non-null and still have no picture to give, so the pixmap is tested as well.
    if (icon.isNull() || icon.pixmap(128, 128).isNull()) {
        icon = StatusTrayIcon::icon(StatusTrayIcon::IconKind::microphone);
    }
    // QIcon may return a pixmap smaller than asked, so it is scaled until its longer side is 128.
    // A 64 x 32 picture becomes 128 x 64 and is then drawn at y = (128 - 64) / 2 = 32.
    QPixmap square = icon.pixmap(128, 128).scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap rounded(128, 128);
    // A new pixmap starts with undefined contents; without this fill the corners outside the clip
    // would show them.
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 128, 128), 24, 24);
    painter.setClipPath(clip);
    painter.drawPixmap((128 - square.width()) / 2, (128 - square.height()) / 2, square);
    return rounded;
}

QString fromIcuText(const icu::UnicodeString& text)
{
    // Both string types hold UTF-16, so the units are copied without conversion. The length is
    // passed because the ICU buffer need not end in a zero, and the copy lets the result outlive
    // `text`.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

WelcomeStep::WelcomeStep(std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomeStep"));
    setAccessibleName(QStringLiteral("Welcome"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(20);
    // This stretch and the one after the box share the spare height, which centres the content and
    // leaves the button at the bottom.
    page->addStretch(1);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("welcomeIcon"));
    icon->setAccessibleName(QStringLiteral("Application icon"));
    icon->setPixmap(welcomeIconPicture());
    icon->setAlignment(Qt::AlignCenter);
    page->addWidget(icon);

    auto* name = SheetControls::label(
        QStringLiteral("welcomeTitle"), QStringLiteral("Vornt Saffel"), SettingsFonts::sized(28, QFont::Bold));
    name->setAlignment(Qt::AlignCenter);
    page->addWidget(name);

    auto* promise = SheetControls::label(QStringLiteral("welcomeSubtitle"),
        QStringLiteral("Sovereign personal intelligence\nfor your computer"), SettingsFonts::title3());
    promise->setAlignment(Qt::AlignCenter);
    SettingsFonts::makeSecondary(promise);
    page->addWidget(promise);

    // Both colours are the same green at low opacity, 8% for the fill and 20% for the edge, so the
    // window's own background shows through.
    QColor green = ThemeColors::systemGreen();
    QColor fill = green;
    fill.setAlphaF(0.08f);
    QColor edge = green;
    edge.setAlphaF(0.2f);
    auto* box = new OnboardingCard(fill, edge, 10);
    box->setObjectName(QStringLiteral("welcomeBox"));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(10);
    const struct {
        const char* objectName;
        const char* symbol;
        QColor tint;
        QString text;
    } lines[] = {
        { "welcomeOpenSource", "lock.shield.fill", ThemeColors::systemGreen(),
            QStringLiteral("All open-source models. Voice-to-text, meeting transcription, your second brain, and Q&A "
                           "run under your control.") },
        { "welcomeNoAccounts", "externaldrive.fill", ThemeColors::systemOrange(),
            QStringLiteral("No accounts required. Your notes, transcripts, and wiki stay on this computer.") },
    };
    for (const auto& line : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // The symbol's object name comes from the text's, so "welcomeNoAccounts" gives
        // "welcomeNoAccountsSymbol" and the two stay distinct.
        row->addWidget(onboardingSymbol(QLatin1String(line.objectName) + QStringLiteral("Symbol"),
                           QLatin1String(line.symbol), line.tint, 16),
            0, Qt::AlignVCenter);
        auto* text = SheetControls::label(QLatin1String(line.objectName), line.text, SettingsFonts::callout());
        text->setWordWrap(true);
        SettingsFonts::makeSecondary(text);
        // The stretch gives the text the width that the symbol leaves, and the text wraps within
        // it.
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    auto* boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(24, 0, 24, 0);
    boxRow->addWidget(box);
    page->addLayout(boxRow);
    page->addStretch(1);

    auto* start = onboardingMainButton(QStringLiteral("welcomeGetStarted"), QStringLiteral("Get Started"), page);
    // The page owns the callback through this connection. An empty callback makes the press do
    // nothing. The callback may replace this very page, which works because setCurrentStep puts
    // off the deletion.
    connect(start, &QPushButton::clicked, this, [onContinue = std::move(onContinue)] {
        if (onContinue) {
            onContinue();
        }
    });
}

AppHomePicture::Home AppHomePicture::current()
{
    // Asked at each call. As DoneStep's default argument, it is evaluated anew for each done page
    // that makePage builds.
    return QSystemTrayIcon::isSystemTrayAvailable() ? Home::statusArea : Home::windowMenu;
}

namespace {

QLabel* homePictureSymbol(const QString& objectName, const QString& symbol, const QColor& tint, int pixels)
{
    // The name is cleared after onboardingSymbol has described the label, so the clearing has the
    // last word.
    QLabel* label = onboardingSymbol(objectName, symbol, tint, pixels);
    label->setAccessibleName(QString()); // a part of the picture, which names itself
    return label;
}

} // namespace

AppHomePicture::AppHomePicture(Home home, const QDateTime& drawnAt, QWidget* parent)
    : QWidget(parent)
    , home_(home)
{
    setObjectName(QStringLiteral("appHomePicture"));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    // This branch builds the panel form and returns at its end; what follows it belongs to the
    // window form.
    if (home == Home::statusArea) {
        setAccessibleName(QStringLiteral("The panel's status area with the Vornt Saffel icon"));
        // a panel is dark in both light and dark desktops; its items are light
        const QColor item(0xe8, 0xe8, 0xe8);
        row->setContentsMargins(12, 6, 12, 6);
        // The leading stretch pushes the items to the right end of the strip. The window form puts
        // its stretch last, which keeps the menus on the left.
        row->addStretch(1);
        auto* appIcon = new QLabel;
        appIcon->setObjectName(QStringLiteral("homeAppIcon"));
        QPixmap tray = StatusTrayIcon::icon(StatusTrayIcon::IconKind::microphone).pixmap(16, 16);
        {
            // The inner block ends the painter before the label takes the pixmap, so the painting
            // is complete by then.
            QPainter painter(&tray);
            // SourceIn keeps the icon's transparency and replaces its colour: a half-transparent
            // edge pixel stays half transparent but turns orange, and an empty pixel stays empty.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(tray.rect(), ThemeColors::systemOrange());
        }
        appIcon->setPixmap(tray);
        row->addWidget(appIcon);
        for (const char* symbol : { "wifi", "speaker.wave.2" }) {
            row->addWidget(
                homePictureSymbol(QStringLiteral("home.") + QLatin1String(symbol), QLatin1String(symbol), item, 14));
        }
        auto* time = SheetControls::label(QStringLiteral("homeDateTime"), dateText(drawnAt), SettingsFonts::sized(11));
        time->setAccessibleName(QString());
        // The text colour is fixed rather than taken from the theme, because paintEvent fills the
        // panel with a fixed dark colour.
        QPalette light = time->palette();
        light.setColor(QPalette::WindowText, item);
        time->setPalette(light);
        row->addWidget(time);
        return;
    }
    setAccessibleName(QStringLiteral("The main window's menus: File, Edit, View, Help"));
    // The 30 px at the top must stay larger than the title bar that paintEvent draws down to y =
    // 23, or the menus would overlap it.
    row->setContentsMargins(14, 30, 14, 8); // the title bar above the menus
    for (const char* menu : { "File", "Edit", "View", "Help" }) {
        auto* title = SheetControls::label(
            QStringLiteral("homeMenu") + QLatin1String(menu), QLatin1String(menu), SettingsFonts::callout());
        title->setAccessibleName(QString());
        row->addWidget(title);
    }
    row->addStretch(1);
}

QString AppHomePicture::dateText(const QDateTime& when)
{
    // The local form supplies the UTC offset in force at that instant, daylight saving included,
    // which the formatter needs below.
    const QDateTime local = when.toLocalTime();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale::system().name().toUtf8().constData());
    // The skeleton names the wanted fields, and ICU picks their order and separators for the
    // locale. The "j" stands for the locale's preferred hour, so the same skeleton gives a 12-hour
    // or a 24-hour clock.
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"EEEMMMdjmm"), locale, status));
    if (U_FAILURE(status) || !formatter) {
        // Without a formatter the order is fixed as weekday, month, day; the names and the short
        // time still come from the system locale.
        return QLocale::system().toString(local, QStringLiteral("ddd MMM d "))
            + QLocale::system().toString(local.time(), QLocale::ShortFormat);
    }
    // The formatter takes ownership of the zone, so it is not deleted here. ICU wants the offset
    // in milliseconds: two hours ahead of UTC is 7200 s, passed as 7,200,000.
    formatter->adoptTimeZone(new icu::SimpleTimeZone(local.offsetFromUtc() * 1000, icu::UnicodeString(u"local")));
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(local.toMSecsSinceEpoch()), text);
    return fromIcuText(text);
}

// A parent paints before its children, so this draws the background under the labels that the
// constructor laid out.
void AppHomePicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (home_ == Home::statusArea) {
        painter.fillPath(path, QColor(0x2e, 0x30, 0x34));
        return;
    }
    // a window: its title bar, then the menu row on the window's own colours
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawPath(path);
    // The bar runs from y = 1 to y = 23. QRectF::bottom() is y plus height, so the dividing line
    // below is drawn at 23.
    const QRectF bar(1, 1, width() - 2, 22);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(SettingsFonts::sized(11, QFont::DemiBold));
    painter.drawText(bar, Qt::AlignCenter, QStringLiteral("Vornt Saffel"));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QPointF(1, bar.bottom()), QPointF(width() - 1, bar.bottom()));
}

DoneStep::DoneStep(std::function<void()> onComplete, AppHomePicture::Home home, QWidget* parent)
    : QWidget(parent)
    , onComplete_(std::move(onComplete))
{
    setObjectName(QStringLiteral("doneStep"));
    setAccessibleName(QStringLiteral("You're All Set!"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(20);
    page->addStretch(1);

    page->addWidget(onboardingSymbol(
        QStringLiteral("doneSymbol"), QStringLiteral("checkmark.circle.fill"), ThemeColors::systemGreen(), 48));
    auto* title = SheetControls::label(
        QStringLiteral("doneTitle"), QStringLiteral("You're All Set!"), SettingsFonts::sized(28, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    page->addWidget(title);
    // The flag picks both sentences, and the picture gets the same `home`, so the words and the
    // drawing agree.
    const bool inStatusArea = home == AppHomePicture::Home::statusArea;
    auto* where = SheetControls::label(QStringLiteral("doneSubtitle"),
        inStatusArea ? QStringLiteral("Vornt Saffel lives in your panel's status area")
                     : QStringLiteral("Vornt Saffel lives in its main window's menus"),
        SettingsFonts::callout());
    where->setAlignment(Qt::AlignCenter);
    SettingsFonts::makeSecondary(where);
    page->addWidget(where);

    auto* stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(40, 0, 40, 0);
    stripRow->addWidget(new AppHomePicture(home));
    page->addLayout(stripRow);

    auto* list = new QVBoxLayout;
    list->setContentsMargins(40, 0, 40, 0);
    list->setSpacing(8);
    auto* intro = SheetControls::label(QStringLiteral("doneListTitle"),
        inStatusArea ? QStringLiteral("From its icon in the status area you can:")
                     : QStringLiteral("From the main window's menus you can:"),
        SettingsFonts::callout());
    SettingsFonts::makeSecondary(intro);
    list->addWidget(intro);
    for (const QString& line : { QStringLiteral("Switch your microphone"),
             QStringLiteral("Change your recording shortcuts"), QStringLiteral("Record and transcribe meetings"),
             QStringLiteral("Import meetings and build your second brain"),
             QStringLiteral("Ask local questions over your archive") }) {
        list->addWidget(new BulletPoint(line));
    }
    page->addLayout(list);
    page->addStretch(1);

    // The row is built here and not by onboardingMainButton because the spinner shares it.
    finish_ = SheetControls::button(QStringLiteral("doneFinish"), QStringLiteral("Start Using Vornt Saffel"));
    finish_->setFont(SettingsFonts::sized(13, QFont::DemiBold));
    finish_->setMinimumHeight(32);
    SheetControls::makeProminent(finish_, ThemeColors::systemOrange());
    spinner_ = new SpinnerLabel(QStringLiteral("doneSpinner"), 14);
    spinner_->setVisible(false);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(40, 0, 40, 24);
    row->setSpacing(8);
    row->addWidget(spinner_);
    // The button takes the width that is left. A hidden spinner uses none, so the button narrows
    // when finish() shows it.
    row->addWidget(finish_, 1);
    page->addLayout(row);
    connect(finish_, &QPushButton::clicked, this, &DoneStep::finish);
}

void DoneStep::finish()
{
    // The flag is never cleared in this class, so `onComplete_` runs at most once for each page.
    if (isCompleting_) {
        return;
    }
    isCompleting_ = true;
    finish_->setEnabled(false);
    finish_->setText(QStringLiteral("Finishing Setup..."));
    // An accessible name that was set explicitly does not follow setText, so it is updated along
    // with the text.
    finish_->setAccessibleName(finish_->text());
    spinner_->setVisible(true);
    // Called last, so the page already shows its busy state whatever the callback does.
    if (onComplete_) {
        onComplete_();
    }
}

OnboardingView::OnboardingView(OnboardingServices services, Completion onComplete, Pages pages, QWidget* parent)
    : QWidget(parent)
    , services_(services)
    , onComplete_(std::move(onComplete))
    , pages_(std::move(pages))
    , layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("onboardingView"));
    setFixedSize(windowWidth, windowHeight);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Must come last: makePage reads the services and the page factories, and the new page goes
    // into `layout_`. No page exists yet, so nothing is retired.
    setCurrentStep(1);
}

int OnboardingView::completionStep() const
{
    return GranolaImporter::isInstalled() ? 5 : 4;
}

void OnboardingView::setCurrentStep(int step)
{
    // Stored even when the step has no page, so currentStep() reports the number that was asked
    // for.
    currentStep_ = step;
    if (page_) {
        // the old page may be the one whose callback runs now
        page_->hide();
        // Deletion waits for the event loop, since deleting now would destroy the button and the
        // callback still on the call stack. Hiding the page first frees its place in the layout
        // and lets it react; SetupStep stops its timer and meter then.
        page_->deleteLater();
    }
    page_ = makePage(step);
    if (page_) {
        layout_->addWidget(page_);
        page_->show();
    }
}

QWidget* OnboardingView::makePage(int step)
{
    // The callbacks hold this guarded pointer, so one that runs after the view is gone does
    // nothing.
    QPointer<OnboardingView> self(this);
    // Wraps a function that computes the target step. It runs when the page calls back and not
    // when the page is built, so the answer reflects what is installed at that moment.
    const auto moveTo = [self](auto target) {
        return [self, target] {
            if (self) {
                self->setCurrentStep(target(*self));
            }
        };
    };
    switch (step) {
    case 1:
        return new WelcomeStep(moveTo([](OnboardingView&) { return 2; }));
    case 2: {
        std::function<void()> next = moveTo([](OnboardingView&) { return 3; });
        // A supplied factory replaces the real page but gets the same callback, so the flow stays
        // the same.
        if (pages_.setup) {
            return pages_.setup(next);
        }
        return new SetupStep(SetupStep::Models::live(services_), next);
    }
    case 3: {
        // Step 4 follows either way while the two checks agree; the case for 4 below decides
        // whether that means the Granola offer or the done page.
        std::function<void()> next
            = moveTo([](OnboardingView& view) { return GranolaImporter::isInstalled() ? 4 : view.completionStep(); });
        if (pages_.tryIt) {
            return pages_.tryIt(next);
        }
        // The transcriber is dereferenced, so the services must hold one here unless
        // `pages_.tryIt` supplies the page.
        return new TryItStep(*services_.transcriber, next);
    }
    case 4:
        if (GranolaImporter::isInstalled()) {
            // Leaving the offer normally leads to step 5. If the app was removed in the meantime,
            // completionStep() gives 4, and that case then builds the done page.
            return new GranolaOnboardingStep(
                moveTo([](OnboardingView& view) { return view.completionStep(); }), pages_.granolaImporter);
        }
        return new DoneStep([self] {
            if (self) {
                self->completeOnboarding();
            }
        });
    case 5:
        return new DoneStep([self] {
            if (self) {
                self->completeOnboarding();
            }
        });
    default:
        return nullptr;
    }
}

void OnboardingView::completeOnboarding()
{
    // at once: a quit during the start-up that follows still counts the first run as done
    services_.settings->setOnboardingCompleted(true);
    // The queued call works on a copy and does not touch the view, so it still runs if the view is
    // destroyed first.
    Completion completion = onComplete_;
    // With the application object as context, the completion runs from the main event loop after
    // DoneStep::finish has returned, not inside the button's click.
    QMetaObject::invokeMethod(
        qApp,
        [completion] {
            if (completion) {
                completion();
            }
        },
        Qt::QueuedConnection);
}
