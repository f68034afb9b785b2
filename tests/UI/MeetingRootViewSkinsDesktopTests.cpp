// The main window in each skin as a reader sees it: every text label keeps WCAG AA contrast
// (4.5:1) against what is behind it, measured on the window's picture right after the switch
// (nothing waits for a resize to be redrawn); then every text the window draws, in labels,
// fields, editors and buttons, in each skin and on a dark desktop palette.
#include "App/AppSettings.h"

#include "DarkPalette.h"
#include "IndexViewTestWindow.h"
#include "MainWindow/MeetingSidebarListModel.h"
#include "MainWindowDesktopRig.h"
#include "PictureContrast.h"
#include "Screenshots.h"
#include "UI/MainWindow/MeetingSidebarList.h"
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// The contrast of a label's text on the picture: its most common colour is the background, the
// pixel farthest from it in luminance a glyph's core.
double textContrast(const QImage& picture, const QRect& area)
{
    return picturecontrast::strongestOnCommonest(picture, area);
}

class SkinsRig : public MainWindowDesktopRig {
protected:
    // A file of the archive with `text`; its path.
    QString writeArchiveFile(const QString& relative, const QByteArray& text) const
    {
        const QString file = archive() + u'/' + relative;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        return file;
    }
    QString writeNote() const
    {
        return writeArchiveFile(QStringLiteral("2026-01-01/standup.md"),
            "# Standup\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\n- Ship the build\n\n## Transcript\n\n");
    }

    // Every visible text label of the root view whose text contrast on the picture is below AA.
    QStringList lowContrastTexts(const QString& picture)
    {
        settle();
        const QImage shot = root().grab().toImage();
        EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(shot), picture));
        const double scale = shot.width() / double(root().width());
        QStringList low;
        for (QLabel* label : root().findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().trimmed().isEmpty() || !label->pixmap().isNull()) {
                continue;
            }
            const QRect area(label->mapTo(&root(), QPoint(0, 0)) * scale, label->size() * scale);
            if (area.width() < 4 || area.height() < 4 || !shot.rect().contains(area)) {
                continue;
            }
            const double measured = textContrast(shot, area);
            if (measured < 4.5) {
                low << label->objectName() + QStringLiteral(" \"") + label->text().left(40) + QStringLiteral("\": ")
                        + QString::number(measured, 'f', 2) + QStringLiteral(" (drawn in ")
                        + label->palette().color(label->foregroundRole()).name(QColor::HexArgb) + QStringLiteral(")");
            }
        }
        return low;
    }

    // Every visible, enabled control of the root view that shows a text (a label, a field, an
    // editor, a button with a caption) whose text contrast on the picture is below AA.
    QStringList lowContrastControls(const QString& picture)
    {
        settle();
        const QImage shot = root().grab().toImage();
        EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(shot), picture));
        const double scale = shot.width() / double(root().width());
        QStringList low;
        for (QWidget* widget : root().findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled()) {
                continue;
            }
            QString text;
            QWidget* area = widget;
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                text = label->pixmap().isNull() ? label->text() : QString();
            } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
                text = field->text().isEmpty() ? field->placeholderText() : field->text();
            } else if (auto* editor = qobject_cast<QTextEdit*>(widget)) {
                text = editor->toPlainText();
                area = editor->viewport();
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
                text = plain->toPlainText();
                area = plain->viewport();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                text = button->text();
            }
            if (text.trimmed().isEmpty()) {
                continue;
            }
            const QRect visible = area->visibleRegion().boundingRect();
            const QRect rect(area->mapTo(&root(), visible.topLeft()) * scale, visible.size() * scale);
            if (rect.width() < 4 || rect.height() < 4 || !shot.rect().contains(rect)) {
                continue;
            }
            const double measured = textContrast(shot, rect);
            if (measured < 4.5) {
                low << QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName()
                        + QStringLiteral(" \"") + text.left(40) + QStringLiteral("\": ")
                        + QString::number(measured, 'f', 2);
            }
        }
        return low;
    }
};

// The library's open row, drawn in the accent (the note the selected tab shows) or in orange (a
// 2vo Vorez page an index tab shows): the title's contrast on the picture.
class OpenLibraryRowsRig : public SkinsRig {
protected:
    MeetingSidebarListView* list()
    {
        return window().findChild<MeetingSidebarListView*>(QStringLiteral("sidebarList"));
    }
    // The page opened with clicks on the 2vo Vorez section, its folder and its row.
    void openPageFromTheLibrary()
    {
        MeetingSidebarListModel& model = list()->sidebarModel();
        using Kind = MeetingSidebarRow::Kind;
        for (const auto& [kind, title] : { std::pair { Kind::topLevel, QStringLiteral("2vo Vorez") },
                 std::pair { Kind::wikiFolder, QStringLiteral("Meeting Overviews") },
                 std::pair { Kind::wikiPage, QStringLiteral("Standup overview") } }) {
            SCOPED_TRACE(title.toStdString());
            ASSERT_TRUE(spinUntil([&] { return model.rowOf(kind, title) >= 0; }));
            const QModelIndex index = model.index(model.rowOf(kind, title));
            list()->scrollTo(index);
            drainEvents();
            const QRect rect = list()->visualRect(index);
            waitOutDoubleClick();
            clickAt(list()->viewport()->mapToGlobal(QPoint(rect.left() + 40, rect.center().y())));
            settle();
        }
        ASSERT_TRUE(spinUntil([&] {
            const int row = model.rowOf(Kind::wikiPage, QStringLiteral("Standup overview"));
            return row >= 0 && model.row(row).isOpen;
        }));
    }
    // The title contrast, "title: ratio", of each row `wanted` takes, on the root view's picture.
    QStringList rowContrasts(const QString& picture, const std::function<bool(const MeetingSidebarRow&)>& wanted)
    {
        settle();
        const QImage shot = root().grab().toImage();
        EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(shot), picture));
        const double scale = shot.width() / double(root().width());
        MeetingSidebarListModel& model = list()->sidebarModel();
        QStringList measured;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (!wanted(model.row(row))) {
                continue;
            }
            const QRect rect = list()->visualRect(model.index(row));
            // the title alone: the keyboard's ring around the row is not its text
            const QRect title = MeetingSidebarRowDelegate::rowLayout(model.row(row), rect).titleRect;
            const QRect area(list()->viewport()->mapTo(&root(), title.topLeft()) * scale, title.size() * scale);
            EXPECT_TRUE(shot.rect().contains(area)) << model.row(row).title.toStdString();
            measured << model.row(row).title + QStringLiteral(": ")
                    + QString::number(picturecontrast::strongestOnCommonest(shot, area), 'f', 2);
        }
        return measured;
    }
    // Each open row's title contrast, "title: ratio", on the root view's picture.
    QStringList openRowContrasts(const QString& picture)
    {
        MeetingSidebarListModel& rows = list()->sidebarModel();
        // the lists are read on a worker
        EXPECT_TRUE(spinUntil([&] {
            for (int row = 0; row < rows.rowCount(); ++row) {
                if (rows.row(row).isOpen) {
                    return true;
                }
            }
            return false;
        }));
        return rowContrasts(picture, [](const MeetingSidebarRow& row) { return row.isOpen; });
    }
    // The window with the library shown, the note open in its tab and the page in the archive.
    bool showTheNoteBesideTheLibrary()
    {
        writePage();
        if (!showWindow()) {
            return false;
        }
        state().setShowSidebar(true);
        state().openFile(writeNote());
        settle();
        return list() != nullptr;
    }
    void writePage() const
    {
        writeArchiveFile(QStringLiteral("wikis/meetings/standup-overview.md"),
            "---\ntype: meeting_overview\n---\n\n# Standup overview\n");
    }
    // The home tab the window opens on, with the calendar's orange "not configured" notice of a
    // build without its keys: every text, and the notice measured on its own.
    void expectEveryTextReads(const QString& name)
    {
        SCOPED_TRACE(name.toStdString());
        auto* notice = root().findChild<QLabel*>(QStringLiteral("calendarNotConfiguredNotice"));
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(spinUntil([&] { return notice->isVisible(); }));
        const QStringList low = lowContrastControls(QStringLiteral("skin-home-") + name);
        EXPECT_TRUE(low.isEmpty()) << low.join(QLatin1Char('\n')).toStdString();
        const QImage shot = root().grab().toImage();
        const double scale = shot.width() / double(root().width());
        const QRect area(notice->mapTo(&root(), QPoint(0, 0)) * scale, notice->size() * scale);
        ASSERT_TRUE(shot.rect().contains(area));
        EXPECT_GE(textContrast(shot, area), 4.5) << notice->palette().color(QPalette::WindowText).name().toStdString();
    }
    // The date headings and the "Meetings" heading, drawn faint: "Meetings" and the two days.
    void expectTheHeadingsRead(const QString& name)
    {
        const auto heading = [](const MeetingSidebarRow& row) {
            return row.kind == MeetingSidebarRow::Kind::dateHeading
                || row.kind == MeetingSidebarRow::Kind::meetingsHeading;
        };
        // the lists are read on a worker
        MeetingSidebarListModel& rows = list()->sidebarModel();
        EXPECT_TRUE(spinUntil([&] {
            int headings = 0;
            for (int row = 0; row < rows.rowCount(); ++row) {
                headings += heading(rows.row(row)) ? 1 : 0;
            }
            return headings == 3;
        }));
        const QStringList measured = rowContrasts(QStringLiteral("skin-headings-") + name, heading);
        EXPECT_EQ(measured.size(), 3) << name.toStdString() << ": " << measured.join(u',').toStdString();
        EXPECT_TRUE(allReadable(measured)) << name.toStdString() << ": " << measured.join(u',').toStdString();
    }
    bool showTwoDaysBesideTheLibrary()
    {
        writeArchiveFile(QStringLiteral("2026-01-02/review.md"),
            "# Review\n\n**Date:** Jan 2, 2026 at 9:00 AM\n\n## Notes\n\n- Done\n\n## Transcript\n\n");
        return showTheNoteBesideTheLibrary();
    }
    static bool allReadable(const QStringList& measured)
    {
        return std::all_of(measured.begin(), measured.end(),
            [](const QString& line) { return line.section(QStringLiteral(": "), -1).toDouble() >= 4.5; });
    }
};

using MeetingRootViewSkins = OpenLibraryRowsRig;

TEST_F(MeetingRootViewSkins, EveryLabelKeepsItsContrastInEverySkinRightAfterTheSwitch)
{
    ASSERT_TRUE(showWindow());
    state().openFile(writeNote());
    settle();
    for (const char* skin : { "space", "windows95", "current" }) {
        appState->settings().setAppTheme(QString::fromLatin1(skin));
        const QStringList low = lowContrastTexts(QStringLiteral("skin-") + QLatin1String(skin));
        EXPECT_TRUE(low.isEmpty()) << skin << ":\n" << low.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(MeetingRootViewSkins, EveryTextOfFieldsEditorsAndButtonsKeepsItsContrastInEverySkin)
{
    ASSERT_TRUE(showWindow());
    state().openFile(writeNote());
    state().setShowSidebar(true);
    settle();
    for (const char* skin : { "space", "windows95", "current" }) {
        appState->settings().setAppTheme(QString::fromLatin1(skin));
        const QStringList low = lowContrastControls(QStringLiteral("skin-every-text-") + QLatin1String(skin));
        EXPECT_TRUE(low.isEmpty()) << skin << ":\n" << low.join(QLatin1Char('\n')).toStdString();
    }
}

// The ask bar's symbol beside its field, which a skin switch used to leave dark on navy: a
// picture with meaning wants 3:1 against what is behind it.
TEST_F(MeetingRootViewSkins, TheAskBarsSymbolReadsInEverySkin)
{
    ASSERT_TRUE(showWindow());
    settle();
    for (const char* skin : { "space", "windows95", "current" }) {
        appState->settings().setAppTheme(QString::fromLatin1(skin));
        settle();
        auto* symbol = root().findChild<QLabel*>(QStringLiteral("qaCpuSymbol"));
        ASSERT_NE(symbol, nullptr);
        ASSERT_TRUE(symbol->isVisible());
        const QImage shot = root().grab().toImage();
        const double scale = shot.width() / double(root().width());
        const QRect area(symbol->mapTo(&root(), QPoint(0, 0)) * scale, symbol->size() * scale);
        EXPECT_GE(picturecontrast::strongestOnCommonest(shot, area), 3.0) << skin;
    }
}

TEST_F(MeetingRootViewSkins, EveryTextKeepsItsContrastOnADarkDesktopPalette)
{
    const darkpalette::Scoped dark;
    ASSERT_TRUE(showWindow());
    state().openFile(writeNote());
    state().setShowSidebar(true);
    settle();
    const QStringList low = lowContrastControls(QStringLiteral("skin-every-text-dark-palette"));
    EXPECT_TRUE(low.isEmpty()) << low.join(QLatin1Char('\n')).toStdString();
}

// First the open note's row (the accent), then the open page's (orange) beside it; in each skin.
TEST_F(MeetingRootViewSkins, TheOpenLibraryRowsReadInEverySkin)
{
    ASSERT_TRUE(showTheNoteBesideTheLibrary());
    const auto measureEverySkin = [&](const char* what, const QString& row) {
        for (const char* skin : { "current", "space", "windows95" }) {
            appState->settings().setAppTheme(QString::fromLatin1(skin));
            const QStringList measured
                = openRowContrasts(QStringLiteral("skin-open-%1-%2").arg(QLatin1String(what), QLatin1String(skin)));
            EXPECT_TRUE(std::any_of(
                measured.begin(), measured.end(), [&](const QString& line) { return line.startsWith(row); }))
                << skin << ": " << measured.join(u',').toStdString();
            EXPECT_TRUE(allReadable(measured)) << skin << ": " << measured.join(u',').toStdString();
        }
        appState->settings().setAppTheme(QStringLiteral("current"));
        settle();
    };
    measureEverySkin("note", QStringLiteral("Standup:"));
    openPageFromTheLibrary();
    measureEverySkin("page", QStringLiteral("Standup overview:"));
}

TEST_F(MeetingRootViewSkins, EveryTextOfTheHomeTabKeepsItsContrastInEverySkin)
{
    ASSERT_TRUE(showWindow());
    settle();
    for (const char* skin : { "current", "windows95", "space", "current" }) {
        appState->settings().setAppTheme(QString::fromLatin1(skin));
        expectEveryTextReads(QString::fromLatin1(skin));
    }
}

// With an address typed into the allow-list request, its two routes enabled: the button and the
// other route's link read in every skin.
TEST_F(MeetingRootViewSkins, TheAllowListRequestReadsInEverySkinOnceAnAddressIsTyped)
{
    ASSERT_TRUE(showWindow());
    settle();
    auto* field = root().findChild<QLineEdit*>(QStringLiteral("whitelistEmailField"));
    ASSERT_NE(field, nullptr);
    waitOutDoubleClick();
    clickAt(field->mapToGlobal(field->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    XTestKeyboard keyboard;
    keyboard.typeText("me@example.com");
    auto* link = root().findChild<QAbstractButton*>(QStringLiteral("whitelistSecondaryButton"));
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(spinUntil([&] { return link->isEnabled(); }));
    for (const char* skin : { "current", "windows95", "space", "current" }) {
        appState->settings().setAppTheme(QString::fromLatin1(skin));
        const QStringList low = lowContrastControls(QStringLiteral("skin-home-request-") + QLatin1String(skin));
        EXPECT_TRUE(low.isEmpty()) << skin << ":\n" << low.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(MeetingRootViewSkins, EveryTextOfTheHomeTabKeepsItsContrastOnADarkDesktopPalette)
{
    const darkpalette::Scoped dark;
    ASSERT_TRUE(showWindow());
    settle();
    expectEveryTextReads(QStringLiteral("dark-palette"));
}

TEST_F(MeetingRootViewSkins, TheLibrarysHeadingsReadInEverySkin)
{
    ASSERT_TRUE(showTwoDaysBesideTheLibrary());
    for (const char* skin : { "current", "space", "windows95" }) {
        appState->settings().setAppTheme(QString::fromLatin1(skin));
        expectTheHeadingsRead(QString::fromLatin1(skin));
    }
}

TEST_F(MeetingRootViewSkins, TheLibrarysHeadingsReadOnADarkDesktopPalette)
{
    const darkpalette::Scoped dark;
    ASSERT_TRUE(showTwoDaysBesideTheLibrary());
    expectTheHeadingsRead(QStringLiteral("dark-palette"));
}

TEST_F(MeetingRootViewSkins, TheOpenLibraryRowsReadOnADarkDesktopPalette)
{
    const darkpalette::Scoped dark;
    ASSERT_TRUE(showTheNoteBesideTheLibrary());
    for (const char* what : { "note", "page" }) {
        if (QLatin1String(what) == QLatin1String("page")) {
            openPageFromTheLibrary();
        }
        const QStringList measured
            = openRowContrasts(QStringLiteral("skin-open-%1-dark-palette").arg(QLatin1String(what)));
        // the note's row, and then the page's as well
        EXPECT_EQ(measured.size(), QLatin1String(what) == QLatin1String("note") ? 1 : 2)
            << what << ": " << measured.join(u',').toStdString();
        EXPECT_TRUE(allReadable(measured)) << what << ": " << measured.join(u',').toStdString();
    }
}

} // namespace
