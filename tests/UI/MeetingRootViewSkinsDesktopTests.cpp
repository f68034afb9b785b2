// The main window in each skin as a reader sees it: every text label keeps WCAG AA contrast
// (4.5:1) against what is behind it, measured on the window's picture right after the switch
// (nothing waits for a resize to be redrawn); then every text the window draws, in labels,
// fields, editors and buttons, in each skin and on a dark desktop palette.
#include "App/AppSettings.h"

#include "DarkPalette.h"
#include "MainWindowDesktopRig.h"
#include "PictureContrast.h"
#include "Screenshots.h"
#include "support/EventLoop.h"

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

namespace {

// The contrast of a label's text on the picture: its most common colour is the background, the
// pixel farthest from it in luminance a glyph's core.
double textContrast(const QImage& picture, const QRect& area)
{
    return picturecontrast::strongestOnCommonest(picture, area);
}

class SkinsRig : public MainWindowDesktopRig {
protected:
    QString writeNote() const
    {
        const QString file = archive() + QStringLiteral("/2026-01-01/standup.md");
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("# Standup\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\n- Ship the build\n\n## Transcript\n\n");
        return file;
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

using MeetingRootViewSkins = SkinsRig;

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

} // namespace
