#pragma once
#include "QA/PathSandboxError.h"

#include <QString>

#include <expected>

// Keeps the archive tools inside their root folder.
struct PathSandbox {
    // "" and "." are the root itself; an absolute path is refused. Otherwise the path is joined
    // to the root, ".." and "." are folded, and symbolic links are resolved (as far as the path
    // exists; the rest need not exist) on both it and the root; it is accepted when it is the
    // resolved root or lies below it (exact, case-sensitive comparison). A climb out and back in
    // ("a/../b.md") is fine; "../x" and a link pointing out of the root are refused.
    static std::expected<QString, PathSandboxError> resolveSafe(const QString& relative, const QString& root);

    // The path with its existing leading part's links resolved and the rest appended unchanged.
    static QString resolveLinks(const QString& cleanAbsolutePath);
};
