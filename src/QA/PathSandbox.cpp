/*
 * Turns a path relative to a root into an absolute one and accepts it only if it is the root or
 * lies beneath it. Root and joined path pass through the same link resolution, so the final text
 * comparison sees both in one form.
 */
#include "QA/PathSandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString PathSandbox::resolveLinks(const QString& cleanAbsolutePath)
{
    QString existing = cleanAbsolutePath;
    QStringList rest;
    // exists() follows links and is false for a dangling one; the isSymLink test stops the walk at
    // that link instead of treating it as a plain missing name.
    while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            return cleanAbsolutePath;
        }
        rest.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty()) {
        // A dangling link: the target it names, kept lexical.
        const QString target = QFileInfo(existing).symLinkTarget();
        resolved = target.isEmpty() ? existing : QDir::cleanPath(target);
    }
    for (const QString& part : rest) {
        resolved += (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
    }
    return resolved;
}

std::expected<QString, PathSandboxError> PathSandbox::resolveSafe(const QString& relative, const QString& root)
{
    const QString resolvedRoot = resolveLinks(QDir::cleanPath(QDir(root).absolutePath()));
    if (relative.isEmpty() || relative == QLatin1String(".")) {
        return resolvedRoot;
    }
    if (relative.startsWith(QLatin1Char('/'))) {
        return std::unexpected(PathSandboxError::pathOutsideRoot(relative));
    }
    const QString candidate = resolveLinks(QDir::cleanPath(QDir(root).absolutePath() + QLatin1Char('/') + relative));
    // The closing slash makes the prefix end at a folder boundary: with root "/data/notes",
    // "/data/notes-old/a.md" does not match.
    const QString prefix = resolvedRoot.endsWith(QLatin1Char('/')) ? resolvedRoot : resolvedRoot + QLatin1Char('/');
    if (candidate == resolvedRoot || candidate.startsWith(prefix)) {
        return candidate;
    }
    return std::unexpected(PathSandboxError::pathOutsideRoot(relative));
}
