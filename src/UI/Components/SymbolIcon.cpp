#include "UI/Components/SymbolIcon.h"

#include <QWidget>

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>

#include <array>
#include <utility>

namespace {

// Symbol name → freedesktop icon name (all present in Adwaita).
constexpr std::array symbolIconTable {
    // settings pages
    std::pair { "gearshape", "emblem-system-symbolic" },
    std::pair { "sparkles", "starred-symbolic" },
    std::pair { "brain", "applications-engineering-symbolic" },
    std::pair { "testtube.2", "applications-science-symbolic" },
    std::pair { "waveform.badge.magnifyingglass", "document-open-recent-symbolic" },
    std::pair { "person.crop.circle.badge.checkmark", "avatar-default-symbolic" },
    std::pair { "bubble.right", "chat-message-new-symbolic" },
    std::pair { "waveform.badge.mic", "audio-input-microphone-symbolic" },
    // permission rows
    std::pair { "checkmark.circle.fill", "emblem-ok-symbolic" },
    std::pair { "xmark.circle.fill", "dialog-error-symbolic" },
    // transcription lab
    std::pair { "text.quote", "format-justify-left-symbolic" },
    std::pair { "person.2.wave.2", "system-users-symbolic" },
    std::pair { "exclamationmark.triangle", "dialog-warning-symbolic" },
    std::pair { "play.fill", "media-playback-start-symbolic" },
    std::pair { "chevron.down", "pan-down-symbolic" },
    std::pair { "chevron.right", "pan-end-symbolic" },
    std::pair { "chevron.left", "pan-start-symbolic" },
    std::pair { "info.circle", "dialog-information-symbolic" },
    // reader capture sheet
    std::pair { "newspaper", "text-x-generic-symbolic" },
    // the Granola import sheet
    std::pair { "square.and.arrow.down", "document-save-symbolic" },
    // the Airtable export sheet
    std::pair { "tablecells", "x-office-spreadsheet-symbolic" },
    std::pair { "exclamationmark.triangle.fill", "dialog-warning-symbolic" },
    // the main window's tab strip
    std::pair { "sidebar.left", "sidebar-show-symbolic" },
    std::pair { "sidebar.right", "sidebar-show-right-symbolic" },
    std::pair { "plus", "list-add-symbolic" },
    std::pair { "note.text", "document-new-symbolic" },
    std::pair { "waveform", "audio-x-generic-symbolic" },
    std::pair { "house", "user-home-symbolic" },
    std::pair { "house.fill", "go-home-symbolic" },
    std::pair { "xmark", "window-close-symbolic" },
    // index tab contents and the wiki kinds' icons
    std::pair { "doc.text", "x-office-document-symbolic" },
    std::pair { "link", "insert-link-symbolic" },
    std::pair { "rectangle.stack.badge.person.crop", "view-paged-symbolic" },
    std::pair { "brain.head.profile", "applications-engineering-symbolic" },
    std::pair { "person.3", "system-users-symbolic" },
    std::pair { "folder", "folder-symbolic" },
    std::pair { "building.2", "network-workgroup-symbolic" },
    std::pair { "briefcase", "emblem-documents-symbolic" },
    std::pair { "lightbulb", "weather-clear-symbolic" },
    std::pair { "cpu", "computer-symbolic" },
    // the ask panel and its copy button
    std::pair { "doc.on.doc", "edit-copy-symbolic" },
    std::pair { "checkmark", "object-select-symbolic" },
    std::pair { "plus.message", "list-add-symbolic" },
    std::pair { "arrow.up.circle.fill", "go-up-symbolic" },
    std::pair { "banknote", "x-office-spreadsheet-symbolic" },
    std::pair { "chart.line.uptrend.xyaxis", "x-office-presentation-symbolic" },
    std::pair { "shippingbox", "package-x-generic-symbolic" },
    std::pair { "tag", "bookmark-new-symbolic" },
    std::pair { "globe", "web-browser-symbolic" },
    std::pair { "book", "accessories-dictionary-symbolic" },
    // the first-run setup page
    std::pair { "mic.fill", "audio-input-microphone-symbolic" },
    std::pair { "keyboard.fill", "input-keyboard-symbolic" },
    std::pair { "rectangle.on.rectangle", "video-display-symbolic" },
    std::pair { "circle", "radio-symbolic" },
    // the model lab
    std::pair { "tray.and.arrow.down", "document-save-symbolic" },
    std::pair { "arrow.down.doc", "document-open-symbolic" },
    std::pair { "trash", "user-trash-symbolic" },
    std::pair { "doc.badge.plus", "document-new-symbolic" },
    std::pair { "star", "non-starred-symbolic" },
    std::pair { "star.fill", "starred-symbolic" },
    // the model inventory (and "trash" above)
    std::pair { "icloud.and.arrow.down", "folder-download-symbolic" },
    // the build sheet's cost line and the suggest button
    std::pair { "dollarsign.circle", "accessories-calculator-symbolic" },
    std::pair { "wand.and.stars", "system-run-symbolic" },
    // index lists and dossier pages
    std::pair { "arrow.clockwise", "view-refresh-symbolic" },
    std::pair { "magnifyingglass", "system-search-symbolic" },
    std::pair { "person.crop.circle", "avatar-default-symbolic" },
    // the main window's sidebar
    std::pair { "books.vertical", "accessories-dictionary-symbolic" },
    std::pair { "doc.richtext", "text-x-generic-symbolic" },
    std::pair { "tray.full", "drive-harddisk-symbolic" },
    std::pair { "square.and.arrow.down.on.square", "document-save-as-symbolic" },
    std::pair { "person.2", "system-users-symbolic" },
    std::pair { "list.bullet.rectangle", "view-list-bullet-symbolic" },
    std::pair { "quote.bubble", "chat-message-new-symbolic" },
    // the models sidebar's diarization row and the ask panel's page chips
    std::pair { "person.wave.2", "avatar-default-symbolic" },
    // the meeting document tab and its missing-key notice
    std::pair { "sparkle.magnifyingglass", "edit-find-symbolic" },
    std::pair { "sparkles.rectangle.stack", "view-paged-symbolic" },
    std::pair { "chevron.up", "pan-up-symbolic" },
    std::pair { "key", "dialog-password-symbolic" },
    // the lab's History page
    std::pair { "square.on.square", "edit-copy-symbolic" },
    std::pair { "arrow.trianglehead.clockwise", "view-refresh-symbolic" },
    std::pair { "plus.circle", "list-add-symbolic" },
    std::pair { "arrow.right", "go-next-symbolic" },
    // quick search (and "magnifyingglass", "person.3", "doc.text", "note.text" above)
    std::pair { "questionmark.circle", "dialog-question-symbolic" },
    std::pair { "return", "mail-reply-sender-symbolic" },
    // generated pages
    std::pair { "pencil.line", "document-edit-symbolic" },
    std::pair { "clock.arrow.circlepath", "document-open-recent-symbolic" },
    std::pair { "doc.text.magnifyingglass", "edit-find-symbolic" },
    // the 2vo Vorez generation console and its review rows
    std::pair { "arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic" },
    std::pair { "arrow.triangle.merge", "media-playlist-shuffle-symbolic" },
    std::pair { "xmark.circle", "process-stop-symbolic" },
    std::pair { "checkmark.circle", "object-select-symbolic" },
    // the first-run welcome and done pages
    std::pair { "lock.shield.fill", "security-high-symbolic" },
    std::pair { "externaldrive.fill", "drive-harddisk-symbolic" },
    std::pair { "moon.fill", "weather-clear-night-symbolic" },
    std::pair { "display", "video-display-symbolic" },
    std::pair { "wifi", "network-wireless-signal-good-symbolic" },
    std::pair { "battery.75percent", "battery-level-70-symbolic" },
    std::pair { "speaker.wave.2", "audio-volume-high-symbolic" },
    // the lint sheet
    std::pair { "checklist", "view-list-bullet-symbolic" },
    std::pair { "circle.dotted", "content-loading-symbolic" },
    // the Recognized Voices page without voices
    std::pair { "person.crop.circle.badge.questionmark", "avatar-default-symbolic" },
    // the meetings settings page's badge
    std::pair { "flask", "applications-science-symbolic" },
    // the 2vo Vorez dashboard and its graph card
    std::pair { "archivebox", "package-x-generic-symbolic" },
    std::pair { "point.3.connected.trianglepath.dotted", "emblem-shared-symbolic" },
    // the consent step, the summary panel and a saved article's link
    std::pair { "mic.badge.xmark", "microphone-disabled-symbolic" },
    std::pair { "slider.horizontal.3", "preferences-other-symbolic" },
    std::pair { "arrow.up.right.square", "send-to-symbolic" },
    // today's calendar on the home tab
    std::pair { "calendar", "x-office-calendar-symbolic" },
    std::pair { "wifi.slash", "network-wireless-offline-symbolic" },
};

bool symbolIconHasPicture(const QIcon& icon)
{
    return !icon.isNull() && !icon.pixmap(16, 16).isNull();
}

QPixmap drawnSymbolPixmap(const QString& symbol, int size, const QColor& color)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = qMax<qreal>(1.0, size / 12.0);
    painter.setPen(QPen(color, line));
    painter.drawEllipse(QRectF(line, line, size - 2 * line, size - 2 * line));
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(qMax(6, size / 2));
    painter.setFont(font);
    const QString letter = symbol.isEmpty() ? QStringLiteral("?") : symbol.left(1).toUpper();
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, letter);
    return picture;
}

} // namespace

QString SymbolIcon::themeIconName(const QString& symbol)
{
    for (const auto& [name, iconName] : symbolIconTable) {
        if (symbol == QLatin1String(name)) {
            return QString::fromLatin1(iconName);
        }
    }
    return {};
}

QStringList SymbolIcon::symbols()
{
    QStringList names;
    for (const auto& entry : symbolIconTable) {
        names << QString::fromLatin1(entry.first);
    }
    return names;
}

void SymbolIcon::describe(QWidget* picture, const QString& symbol, const QString& words)
{
    picture->setProperty("symbol", symbol);
    picture->setAccessibleName(words);
}

void SymbolIcon::useFallbackTheme()
{
    const QString fallback = QIcon::fallbackThemeName();
    if (fallback.isEmpty() || fallback == QLatin1String("hicolor")) {
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        // Qt reads a theme's parents (the fallback among them) once, when a lookup first opens the
        // theme, and keeps them: a desktop that names no theme of its own gets "hicolor", and one
        // earlier lookup (the tray's microphone at start) had it cached without Adwaita behind it,
        // so every symbol fell to the drawn picture. Setting the search paths again drops those
        // cached themes.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
    }
}

QIcon SymbolIcon::icon(const QString& symbol)
{
    useFallbackTheme();
    const QString name = themeIconName(symbol);
    if (!name.isEmpty()) {
        QIcon themed = QIcon::fromTheme(name);
        if (symbolIconHasPicture(themed)) {
            return themed;
        }
    }
    return drawnIcon(symbol);
}

QIcon SymbolIcon::drawnIcon(const QString& symbol)
{
    const QColor color = QApplication::palette().color(QPalette::WindowText);
    QIcon drawn;
    for (int size : { 16, 24, 32, 64 }) {
        drawn.addPixmap(drawnSymbolPixmap(symbol, size, color));
    }
    return drawn;
}

QPixmap SymbolIcon::tinted(const QString& symbol, const QColor& tint, int size)
{
    const QString key = QStringLiteral("vs-tinted/") + symbol + u'/' + tint.name(QColor::HexArgb) + u'/'
        + QString::number(size) + u'/' + QString::number(qApp != nullptr ? qApp->devicePixelRatio() : 1.0) + u'/'
        + QIcon::themeName() + u'/' + QIcon::fallbackThemeName();
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    QPixmap picture = icon(symbol).pixmap(size, size);
    if (picture.isNull()) {
        picture = drawnSymbolPixmap(symbol, size, tint);
    }
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), tint);
    painter.end();
    QPixmapCache::insert(key, picture);
    return picture;
}
