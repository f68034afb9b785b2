#pragma once
// A generated wiki written page by page into a temporary archive, for the lint's tests.
#include "Wiki/SecondBrainLintEngine.h"

#include "WikiTestSupport.h"

#include <QTemporaryDir>

namespace linttest {

struct LintArchive {
    wikitest::Archive archive;

    QString root() const { return archive.root(); }
    QString path(const QString& relative) const { return archive.path(relative); }

    // Writes `<archive>/<relative>` as a generated page: frontmatter (name, type, `extra` lines),
    // then "# title" and the body. Returns the file's path.
    QString page(const QString& relative, const QString& title, const QString& body = QString(),
        const QString& extra = QString())
    {
        QString text = QStringLiteral("---\nname: ") + title + QStringLiteral("\ntype: entity\n") + extra
            + QStringLiteral("---\n\n# ") + title + QStringLiteral("\n\n") + body + u'\n';
        wikitest::writeBytes(path(relative), text.toUtf8());
        return path(relative);
    }
    QString text(const QString& relative) const { return wikitest::readText(path(relative)); }

    // Every change-log event of the archive, in file order.
    std::vector<VorntSaffelHistoryEvent> events() const
    {
        std::vector<VorntSaffelHistoryEvent> all;
        for (const QString& file : archive.allEventFiles()) {
            for (auto& event : archive.events(file.chopped(6))) {
                all.push_back(event);
            }
        }
        return all;
    }
};

// A lint page value for the pure rules.
inline SecondBrainLintEngine::LintPage lintPage(const QString& title, const QString& url = QString(),
    const QString& body = QString(), bool userEdited = false, std::optional<QDateTime> updatedAt = std::nullopt)
{
    SecondBrainLintEngine::LintPage page;
    page.url = url.isEmpty() ? QStringLiteral("/a/wikis/x/") + title + QStringLiteral(".md") : url;
    page.title = title;
    page.body = body;
    page.userEdited = userEdited;
    page.updatedAt = updatedAt;
    return page;
}

} // namespace linttest
