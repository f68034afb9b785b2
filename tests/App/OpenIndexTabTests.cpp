// A browser-like tab: forward pushes the current content, back pops it, nothing is merged.
#include "App/MainWindow/OpenIndexTab.h"

#include <gtest/gtest.h>

namespace {

// Gives the raw kind of a list content. as() yields null for another kind of content, and the
// placeholder then makes a failed comparison readable.
QString kindShown(const NavTabContent& content)
{
    const auto* list = content.as<NavTabContent::IndexListContent>();
    return list ? list->kind.rawValue : QStringLiteral("<other>");
}

} // namespace

TEST(OpenIndexTab, NavigatingTwiceToTheSameContentNeedsTwoStepsBack)
{
    OpenIndexTab tab(NavTabContent::indexList(IndexKind(QStringLiteral("people"))));
    EXPECT_FALSE(tab.canGoBack());
    tab.navigate(NavTabContent::indexList(IndexKind(QStringLiteral("projects"))));
    tab.navigate(NavTabContent::indexList(IndexKind(QStringLiteral("projects"))));
    // The history now holds people and projects, with the second projects as the current content.
    // Dropping the repeated step would leave one entry and make the first goBack() land on people.
    EXPECT_EQ(tab.history().size(), 2);
    EXPECT_TRUE(tab.canGoBack());

    tab.goBack();
    EXPECT_EQ(kindShown(tab.content()), QStringLiteral("projects"));
    tab.goBack();
    EXPECT_EQ(kindShown(tab.content()), QStringLiteral("people"));
    EXPECT_FALSE(tab.canGoBack());
}

TEST(OpenIndexTab, GoingBackWithoutHistoryChangesNothing)
{
    OpenIndexTab tab(NavTabContent::secondBrain());
    int contentChanges = 0;
    // Connected after construction, so the counter sees just what goBack() emits.
    QObject::connect(&tab, &OpenIndexTab::contentChanged, [&contentChanges] { ++contentChanges; });
    tab.goBack();
    EXPECT_NE(tab.content().as<NavTabContent::SecondBrainContent>(), nullptr);
    EXPECT_EQ(contentChanges, 0);
}

TEST(OpenIndexTab, HistoryKeepsEveryEarlierContentInOrder)
{
    OpenIndexTab tab(NavTabContent::indexList(IndexKind(QStringLiteral("a"))));
    for (const char* kind : { "b", "c", "d" }) {
        tab.navigate(NavTabContent::indexList(IndexKind(QString::fromLatin1(kind))));
    }
    QStringList shown;
    for (const NavTabContent& earlier : tab.history()) {
        shown << kindShown(earlier);
    }
    // The history runs from oldest to newest and leaves out the current content: after a, b, c and
    // d it holds a, b and c.
    EXPECT_EQ(shown, (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(kindShown(tab.content()), QStringLiteral("d"));
}
