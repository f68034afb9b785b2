#include "Platform/Linux/XdgAutostartLoginItem.h"

#include "Support/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executablePath, QString autostartFolder)
    : executablePath_(std::move(executablePath)), autostartFolder_(std::move(autostartFolder))
{
}

QString XdgAutostartLoginItem::defaultAutostartFolder()
{
    // XDG base directories: a relative $XDG_CONFIG_HOME counts as unset.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::entryPath() const
{
    const QString folder = autostartFolder_.isEmpty() ? defaultAutostartFolder() : autostartFolder_;
    return folder + QStringLiteral("/vorntsaffel.desktop");
}

QString XdgAutostartLoginItem::quotedExecArgument(const QString& argument)
{
    // Inside double quotes a backslash escapes '"', '`', '$' and '\'. The key's value is a string
    // as well, whose own escape rule doubles every backslash once more; '%' starts a field code
    // and is written "%%".
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$') {
            quoted += QStringLiteral("\\\\");
            quoted += c;
        } else if (c == u'\\') {
            quoted += QStringLiteral("\\\\\\\\");
        } else if (c == u'%') {
            quoted += QStringLiteral("%%");
        } else if (c == u'\n' || c == u'\r') {
            quoted += c == u'\n' ? QStringLiteral("\\n") : QStringLiteral("\\r");
        } else {
            quoted += c;
        }
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray XdgAutostartLoginItem::entryText(const QString& executablePath)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Vornt Saffel\n");
    text += QStringLiteral("Comment=Private on-device dictation\n");
    text += QStringLiteral("Exec=") + quotedExecArgument(executablePath) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

std::expected<void, PlatformError> XdgAutostartLoginItem::registerMainApp()
{
    const QString executable = executablePath_.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath_;
    if (executable.isEmpty()) {
        return std::unexpected(PlatformError{QStringLiteral("The application's own location is unknown.")});
    }
    const auto written = AtomicFile::write(entryPath(), entryText(executable));
    if (!written) {
        return std::unexpected(PlatformError{written.error()});
    }
    return {};
}

std::expected<void, PlatformError> XdgAutostartLoginItem::unregisterMainApp()
{
    const QString path = entryPath();
    QFile entry(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return {};
    }
    if (!entry.remove()) {
        return std::unexpected(PlatformError{QStringLiteral("The autostart entry could not be removed: ") + entry.errorString()});
    }
    return {};
}

bool XdgAutostartLoginItem::isRegistered() const
{
    return QFileInfo(entryPath()).isFile();
}
