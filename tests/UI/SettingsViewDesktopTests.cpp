// The settings view as drawn: the sidebar's rows and their selection in each theme, the header and
// the theme's colours.
#include "UI/SettingsWindow/SettingsView.h"

#include "Platform/PermissionChecker.h"
#include "Support/UserDefaults.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/SettingsWindow/SettingsSidebarRow.h"
#include "UI/ThemeColors.h"

#include "Screenshots.h"
#include "Support/BackgroundWork.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingTimerSource.h"

#include <QImage>
#include <QLabel>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets its own settings view over an empty settings store and a test permission client,
// and checks it through widget properties and single pixels. Both replacements are process-wide,
// so the fixture remembers the earlier ones, swaps them while it is being constructed and puts
// them back once the view is gone. Tests call make() first, which shows the view and waits for it,
// then change the theme, the section or labShowsARecording and look at the result.
struct SettingsViewFixture : testing::Test {
    std::shared_ptr<UserDefaults> previous = UserDefaults::standard();
    std::shared_ptr<UserDefaults> standard = std::make_shared<UserDefaults>();
    PermissionChecker::Client savedClient = PermissionChecker::current();
    bool labShowsARecording = false;
    std::unique_ptr<::SettingsView> view;

    SettingsViewFixture()
    {
        UserDefaults::setStandard(standard);
        PermissionChecker::current() = PermissionChecker::Client::testClient();
    }
    ~SettingsViewFixture() override
    {
        // The view has to go first: as a member it would otherwise be destroyed after this body,
        // with the earlier settings and permission client already back in place. Background work
        // is then awaited, and the events it may have posted are run, while the test's
        // replacements still apply.
        view.reset();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        PermissionChecker::current() = savedClient;
        UserDefaults::setStandard(previous);
    }

    ::SettingsView& make(SettingsSection initial = SettingsSection::general)
    {
        SettingsViewState::Environment environment;
        environment.timers = std::make_shared<FakeMeetingTimerSource>();
        // The flag is read at each call, so a test can flip it after the view exists. Capturing
        // this is sound because the destructor drops the view while the fixture is still whole.
        environment.lab.hasSelectedEntry = [this] { return labShowsARecording; };
        // On a second call the new view is built before the old one is deleted, and a reference
        // returned by the earlier call is dead afterwards.
        view = std::make_unique<::SettingsView>(new SettingsViewState(initial, environment));
        view->resize(960, 720);
        view->show();
        // An ASSERT cannot be used here, since it needs a function returning void; a view that
        // never shows is reported and the test goes on.
        EXPECT_TRUE(spinUntil([&] { return view->isVisible(); }));
        drainEvents();
        return *view;
    }

    // The widget alone, on a transparent picture.
    static QImage drawn(QWidget* widget)
    {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the window background out, so a pixel
        // with alpha 0 means that neither the widget nor its children painted there.
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

// The suite is named after the type; inside the tests the type itself is ::SettingsView.
using SettingsView = SettingsViewFixture;

TEST_F(SettingsView, TheSidebarListsTheEightPagesInOrderWithTheirSymbols)
{
    auto& shown = make();
    EXPECT_EQ(shown.sidebar()->width(), 270 + 2 * 20);
    // Starting at -1 lets a first row at y 0 pass the strict comparison; after that each row must
    // begin lower than the one before.
    int lastTop = -1;
    for (SettingsSection section : allCases<SettingsSection>()) {
        SettingsSidebarRow* row = shown.row(section);
        ASSERT_TRUE(row->isVisible());
        EXPECT_GT(row->mapTo(&shown, QPoint()).y(), lastTop) << rawValue(section).toStdString();
        lastTop = row->mapTo(&shown, QPoint()).y();
        EXPECT_EQ(row->accessibleName(), SettingsSections::title(section));
        EXPECT_EQ(row->objectName(), QStringLiteral("settingsSidebarRow_") + rawValue(section));
        EXPECT_EQ(row->titleLabel()->text(), SettingsSections::title(section));
        EXPECT_EQ(row->subtitleLabel()->text(), SettingsSections::subtitle(section));
        EXPECT_LE(row->subtitleLabel()->height(), 2 * QFontMetrics(row->subtitleLabel()->font()).lineSpacing());
        const QIcon icon = SymbolIcon::icon(SettingsSections::systemImageName(section));
        EXPECT_FALSE(icon.isNull());
        ASSERT_TRUE(row->symbolLabel()->pixmap().toImage().width() > 0) << rawValue(section).toStdString();
        EXPECT_LE(row->symbolLabel()->width(), 18);
    }
    // the last row is still inside the window: the list needs no scrolling
    SettingsSidebarRow* last = shown.row(SettingsSection::meetingTranscript);
    // 720 is the height make() gives the window, so the two must change together.
    EXPECT_LE(last->mapTo(&shown, QPoint(0, last->height())).y(), 720);
}

TEST_F(SettingsView, TheSelectedRowIsSquareOnlyInTheWindows95Theme)
{
    const struct {
        const char* stored;
        double radius;
    } rows[] = { { "current", 12 }, { "space", 12 }, { "sunset", 12 }, { "windows95", 0 } };
    for (const auto& row : rows) {
        // The theme is stored before make(), so this covers a view that starts in the theme;
        // switching a live view is tested separately.
        standard->set(QStringLiteral("appTheme"), QString::fromLatin1(row.stored));
        auto& shown = make(SettingsSection::cleanup);
        SettingsSidebarRow* selected = shown.row(SettingsSection::cleanup);
        ASSERT_TRUE(selected->isSelectedRow());
        EXPECT_FALSE(shown.row(SettingsSection::general)->isSelectedRow());
        EXPECT_EQ(selected->cornerRadius(), row.radius) << row.stored;
        const QImage image = drawn(selected);
        // a square row is filled into its corner; a rounded one leaves the corner empty
        EXPECT_EQ(qAlpha(image.pixel(0, 0)) > 0, row.radius == 0) << row.stored;
        // the middle of its left edge carries the separator line in every theme
        EXPECT_GT(qAlpha(image.pixel(0, image.height() / 2)), 0) << row.stored;
        // an unselected row draws nothing behind its texts
        const QImage other = drawn(shown.row(SettingsSection::models));
        EXPECT_EQ(qAlpha(other.pixel(0, other.height() / 2)), 0) << row.stored;
        saveScreenshot(shown.grab(), QStringLiteral("settings-view-theme-") + QString::fromLatin1(row.stored));
    }
}

TEST_F(SettingsView, AThemeChangeRedrawsTheSidebarAndTheRows)
{
    auto& shown = make();
    for (const char* theme : { "space", "windows95", "current" }) {
        // No events are drained after the switch, so the checks below expect the view to have
        // taken the theme by the time this call returns.
        shown.state().setSelectedThemeID(QString::fromLatin1(theme));
        const AppTheme resolved = AppTheme::resolve(QString::fromLatin1(theme));
        const QImage sidebar = shown.sidebar()->grab().toImage();
        const QRgb background = ThemeColors::color(resolved.controlBackground()).rgb();
        EXPECT_EQ(QColor(sidebar.pixel(5, sidebar.height() - 5)).rgb(), background) << theme;
        // the list of rows lets the sidebar's colour through too
        EXPECT_EQ(QColor(sidebar.pixel(40, sidebar.height() - 40)).rgb(), background) << theme;
        // and its texts take the theme's text colour
        if (resolved.id != AppThemeID::current) {
            const QColor text = resolved.usesDarkText() ? QColor(Qt::black) : QColor(Qt::white);
            EXPECT_EQ(shown.row(SettingsSection::models)->titleLabel()->palette().color(QPalette::WindowText).rgb(),
                text.rgb())
                << theme;
            // so does the symbol: its opaque pixels are the text colour
            const QImage symbol = shown.row(SettingsSection::models)->symbolLabel()->pixmap().toImage();
            // Smoothed edges are partly transparent, so only pixels with alpha 255 are counted,
            // and a handful of exact matches is enough.
            int textPixels = 0;
            for (int y = 0; y < symbol.height(); ++y) {
                for (int x = 0; x < symbol.width(); ++x) {
                    textPixels
                        += qAlpha(symbol.pixel(x, y)) == 255 && QColor(symbol.pixel(x, y)).rgb() == text.rgb() ? 1 : 0;
                }
            }
            EXPECT_GT(textPixels, 10) << theme;
        }
        EXPECT_EQ(shown.row(SettingsSection::general)->cornerRadius(),
            QLatin1String(theme) == QLatin1String("windows95") ? 0 : 12);
        EXPECT_EQ(shown.palette().color(QPalette::Highlight).rgb(), ThemeColors::color(resolved.accent()).rgb())
            << theme;
    }
    // Each switch is also written to the settings store; the loop ends with "current", so that is
    // the value left there.
    EXPECT_EQ(standard->string(QStringLiteral("appTheme")), QStringLiteral("current"));
}

TEST_F(SettingsView, HistoryHasNoSubtitleAndNoHeaderWhileItShowsARecording)
{
    auto& shown = make(SettingsSection::transcriptionLab);
    EXPECT_TRUE(shown.header()->isVisible());
    EXPECT_EQ(shown.headerTitle()->text(), QStringLiteral("History"));
    EXPECT_FALSE(shown.headerSubtitle()->isVisible());

    labShowsARecording = true;
    // Flipping the plain bool tells the view nothing. Leaving the page and coming back makes it
    // ask the closure again, and only then is the header hidden.
    shown.state().setSelectedSection(SettingsSection::general);
    EXPECT_TRUE(shown.header()->isVisible()) << "other pages keep their header";
    shown.state().setSelectedSection(SettingsSection::transcriptionLab);
    EXPECT_FALSE(shown.header()->isVisible());
}

TEST_F(SettingsView, OnlyTheSelectedPageIsShown)
{
    auto& shown = make(SettingsSection::saffelChat);
    for (SettingsSection section : allCases<SettingsSection>()) {
        // Comparing both sides for each section checks two things at once: the chosen page is
        // visible and the others are not.
        EXPECT_EQ(shown.page(section)->isVisible(), section == SettingsSection::saffelChat)
            << rawValue(section).toStdString();
    }
    EXPECT_EQ(shown.headerTitle()->text(), QStringLiteral("Zazovor Orevuzo"));
}

} // namespace
