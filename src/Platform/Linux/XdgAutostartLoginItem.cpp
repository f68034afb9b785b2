/*
 * Writes, checks and deletes one desktop-entry file, and that file is the only record of the
 * registration. registerMainApp picks the executable: the constructor's path, else the one an
 * installed launcher names, else the running one; entryText then renders the entry that is
 * written. removeIfProgramGone goes the other way, reading the path back with execProgram and
 * deleting the entry when the path names no file. quotedExecArgument and execProgram must stay
 * inverses, or the entry of a working program could be taken for a dead one.
 */
#include "Platform/Linux/XdgAutostartLoginItem.h"

#include "Support/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

XdgAutostartLoginItem::XdgAutostartLoginItem(
    QString executablePath, QString autostartFolder, QStringList applicationFolders)
    : executablePath_(std::move(executablePath))
    , autostartFolder_(std::move(autostartFolder))
    , applicationFolders_(std::move(applicationFolders))
{
}

QStringList XdgAutostartLoginItem::defaultApplicationFolders()
{
    // XDG base directories: relative entries count as unset
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome)) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    QStringList dataDirs;
    for (const QString& dir : qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are dropped one by one: "share:/opt/share" leaves only /opt/share. The
        // system defaults below step in only when nothing is left.
        if (!QDir::isRelativePath(dir)) {
            dataDirs << dir;
        }
    }
    if (dataDirs.isEmpty()) {
        dataDirs = { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") };
    }
    // The user's folder goes first because installedExecutable stops at the first launcher it
    // finds, so a launcher there hides a system-wide one.
    QStringList folders { dataHome + QStringLiteral("/applications") };
    for (const QString& dir : dataDirs) {
        folders << dir + QStringLiteral("/applications");
    }
    return folders;
}

namespace {

// A string value of a desktop entry with its escapes (\s, \n, \t, \r, \\) read.
QString desktopEntryString(QStringView value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it stands.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        // Stepping over the escaped character here keeps pairs apart: in "\\s" the two backslashes
        // give one and the "s" stays a letter, instead of the last two characters reading as a
        // space.
        switch (const QChar next = value[++i]; next.unicode()) {
        case u's':
            text += QLatin1Char(' ');
            break;
        case u'n':
            text += QLatin1Char('\n');
            break;
        case u't':
            text += QLatin1Char('\t');
            break;
        case u'r':
            text += QLatin1Char('\r');
            break;
        // Covers the escaped backslash, and also unknown escapes, which lose their backslash and
        // keep the character.
        default:
            text += next;
            break;
        }
    }
    return text;
}

// The TryExec value of a launcher's [Desktop Entry] group; empty when it has none.
QString launcherTryExec(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    bool inEntry = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header sets the flag anew, so a TryExec in a later group, such as a
            // desktop action, is not taken for the launcher's own.
            inEntry = line.trimmed() == QLatin1String("[Desktop Entry]");
        } else if (inEntry && line.startsWith(QLatin1String("TryExec"))) {
            const QStringView rest = QStringView(line).mid(7).trimmed();
            // The prefix test also lets longer keys through; requiring "=" right after the name
            // and optional blanks rejects them, while "TryExec = /opt/app" is accepted.
            if (rest.startsWith(u'=')) {
                return desktopEntryString(rest.mid(1).trimmed());
            }
        }
    }
    return {};
}

} // namespace

// Stops at the first folder that holds the launcher. If its TryExec is missing, relative or not an
// executable file, the result is empty and later folders are not tried; registerMainApp then turns
// to the running executable.
QString XdgAutostartLoginItem::installedExecutable(const QStringList& applicationFolders)
{
    for (const QString& folder : applicationFolders) {
        const QString launcher = folder + QStringLiteral("/vorntsaffel.desktop");
        if (!QFileInfo(launcher).isFile()) {
            continue;
        }
        // the first launcher found is the one the desktop shows
        const QFileInfo executable(launcherTryExec(launcher));
        if (executable.isAbsolute() && executable.isFile() && executable.isExecutable()) {
            // Symbolic links are not resolved, so an entry made from a linked path keeps naming
            // the link.
            return executable.absoluteFilePath();
        }
        return {};
    }
    return {};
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

// Worked out on every call. Registering, removing and checking all go through here, so they agree
// on the file as long as the environment stays the same.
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
            // Two backslashes reach the file. For a$b the file holds a\\$b; reading the string
            // value leaves a\$b, and reading the quotes leaves a$b.
            quoted += QStringLiteral("\\\\");
            quoted += c;
        } else if (c == u'\\') {
            // Four backslashes reach the file for one in the path: the string rule halves them to
            // two, the quoting rule to one.
            quoted += QStringLiteral("\\\\\\\\");
        } else if (c == u'%') {
            quoted += QStringLiteral("%%");
        } else if (c == u'\n' || c == u'\r') {
            // A raw line break would end the Exec line early, so it is written as a string escape,
            // which desktopEntryString turns back into the character.
            quoted += c == u'\n' ? QStringLiteral("\\n") : QStringLiteral("\\r");
        } else {
            quoted += c;
        }
    }
    // The quotes are added even when the path has no special characters, so a space in it cannot
    // split the program from its arguments.
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray XdgAutostartLoginItem::entryText(const QString& executablePath)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Vornt Saffel\n");
    text += QStringLiteral("Comment=Private on-device dictation\n");
    // The only line that varies. It holds the program alone, without arguments or field codes.
    text += QStringLiteral("Exec=") + quotedExecArgument(executablePath) + QLatin1Char('\n');
    text += QStringLiteral("Icon=vorntsaffel\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

std::expected<void, PlatformError> XdgAutostartLoginItem::registerMainApp()
{
    // A path given to the constructor is used as is, with neither the launcher lookup nor the
    // build-folder test.
    QString executable = executablePath_;
    if (executable.isEmpty()) {
        executable
            = installedExecutable(applicationFolders_.isEmpty() ? defaultApplicationFolders() : applicationFolders_);
    }
    if (executable.isEmpty()) {
        // Only this fallback is tested for a build folder, and the refusal comes before the write,
        // so an earlier entry stays untouched.
        executable = QCoreApplication::applicationFilePath();
        if (executable.isEmpty()) {
            return std::unexpected(PlatformError { QStringLiteral("The application's own location is unknown.") });
        }
        if (isInBuildFolder(executable)) {
            return std::unexpected(PlatformError { buildFolderRefusal(executable) });
        }
    }
    const auto written = AtomicFile::write(entryPath(), entryText(executable));
    if (!written) {
        return std::unexpected(PlatformError { written.error() });
    }
    return {};
}

std::expected<void, PlatformError> XdgAutostartLoginItem::unregisterMainApp()
{
    const QString path = entryPath();
    QFile entry(path);
    // exists() follows links and says false for one whose target is gone. The isSymLink() test
    // catches that case, so a dangling link is still removed and not reported as already absent.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return {};
    }
    if (!entry.remove()) {
        return std::unexpected(
            PlatformError { QStringLiteral("The autostart entry could not be removed: ") + entry.errorString() });
    }
    return {};
}

bool XdgAutostartLoginItem::isRegistered() const
{
    return QFileInfo(entryPath()).isFile();
}

// False means that nothing was removed, whether the entry is absent or its program is still there
// or cannot be judged; failures to read or delete come back as errors.
std::expected<bool, PlatformError> XdgAutostartLoginItem::removeIfProgramGone()
{
    QFile entry(entryPath());
    if (!entry.exists()) {
        return false;
    }
    if (!entry.open(QIODevice::ReadOnly)) {
        return std::unexpected(
            PlatformError { QStringLiteral("The autostart entry could not be read: ") + entry.errorString() });
    }
    const QString program = execProgram(entry.readAll());
    entry.close();
    // a bare name is looked up on PATH by the session: only a path that names no file is gone
    if (program.isEmpty() || !QDir::isAbsolutePath(program) || QFileInfo(program).isFile()) {
        // An entry without a readable program is left alone as well, since nothing shows that its
        // program is gone.
        return false;
    }
    if (const auto removed = unregisterMainApp(); !removed) {
        return std::unexpected(removed.error());
    }
    return true;
}

// Walks from the executable's folder up to the root. With the cache file in /src/app/build, an
// executable in /src/app/build/bin is found on the second step.
bool XdgAutostartLoginItem::isInBuildFolder(const QString& executable)
{
    QDir folder = QFileInfo(executable).absoluteDir();
    while (true) {
        if (QFileInfo(folder.filePath(QStringLiteral("CMakeCache.txt"))).isFile()) {
            return true;
        }
        // A failing cdUp() also ends the walk, so a folder that cannot be entered does not loop
        // forever.
        if (folder.isRoot() || !folder.cdUp()) {
            return false;
        }
    }
}

QString XdgAutostartLoginItem::buildFolderRefusal(const QString& executable)
{
    return QStringLiteral("Launch at login starts the installed app, and this copy runs from a build folder (%1). "
                          "Install it with scripts/install, then turn this on.")
        .arg(QFileInfo(executable).absolutePath());
}

// Undoes quotedExecArgument layer by layer and returns at the first Exec key of the main group;
// arguments after the program are ignored.
QString XdgAutostartLoginItem::execProgram(const QByteArray& entryText)
{
    bool inEntry = false;
    for (const QString& line : QString::fromUtf8(entryText).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line.trimmed() == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || !line.startsWith(QLatin1String("Exec"))) {
            continue;
        }
        // Four characters are skipped for "Exec"; a longer key with that prefix has no "=" next
        // and is passed over.
        const QStringView rest = QStringView(line).mid(4).trimmed();
        if (!rest.startsWith(u'=')) {
            continue;
        }
        // the string's escapes first, then the command line's quoting, then "%%"
        const QString value = desktopEntryString(rest.mid(1).trimmed());
        QString program;
        if (value.startsWith(u'"')) {
            // Ends at the first unescaped quote, or at the end of the value when the closing one
            // is missing.
            for (qsizetype i = 1; i < value.size() && value[i] != u'"'; ++i) {
                if (value[i] == u'\\' && i + 1 < value.size()) {
                    // Skips the backslash so that the next character is taken literally; an
                    // escaped quote therefore does not end the loop.
                    ++i;
                }
                program += value[i];
            }
        } else {
            // Unquoted, the program ends at the first space: "/opt/app --hidden" gives "/opt/app".
            program = value.section(QLatin1Char(' '), 0, 0);
        }
        // Done last, on the bare path: "/opt/50%%/app" becomes "/opt/50%/app".
        return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return {};
}
