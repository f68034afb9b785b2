// How the lint sheet names page files relative to its run's archive root.
#include "MainWindow/SecondBrainLintSheetPaths.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: an absolute path, the archive root it is measured against and the text
// expected in the sheet. The name goes into the test's name, so it must be unique and made of
// letters and digits.
struct PathCase {
    const char* name;
    QString path;
    QString root;
    QString shown;
};

// gtest names the case by its name
void PrintTo(const PathCase& value, std::ostream* out)
{
    *out << value.name;
}

class SecondBrainLintSheetPathsCases : public ::testing::TestWithParam<PathCase> { };

TEST_P(SecondBrainLintSheetPathsCases, RelativePath)
{
    EXPECT_EQ(SecondBrainLintSheetPaths::relativePath(GetParam().path, GetParam().root), GetParam().shown);
}

// The root matches on whole path components: /home/u/Archive2/c.md starts with the characters of
// /home/u/Archive, yet it counts as outside and shows as c.md. Dot segments are resolved on both
// sides before comparing, so the root /home/u/tmp/../Archive still contains
// /home/u/Archive/wikis/f.md.
INSTANTIATE_TEST_SUITE_P(SecondBrainLintSheetPaths, SecondBrainLintSheetPathsCases,
    ::testing::Values(
        PathCase { "InsideTheRoot", "/home/u/Archive/wikis/people/dana.md", "/home/u/Archive", "wikis/people/dana.md" },
        PathCase { "RootWithTrailingSlash", "/home/u/Archive/wikis/a.md", "/home/u/Archive/", "wikis/a.md" },
        PathCase { "OutsideTheRootShowsTheFileName", "/tmp/elsewhere/b.md", "/home/u/Archive", "b.md" },
        PathCase { "SiblingWithTheRootAsPrefixIsOutside", "/home/u/Archive2/c.md", "/home/u/Archive", "c.md" },
        PathCase { "DotDotInsideStaysInside", "/home/u/Archive/wikis/../wikis/./people/d.md", "/home/u/Archive",
            "wikis/people/d.md" },
        PathCase { "DotDotLeavingTheRootIsOutside", "/home/u/Archive/../Other/e.md", "/home/u/Archive", "e.md" },
        PathCase { "DotDotInTheRoot", "/home/u/Archive/wikis/f.md", "/home/u/tmp/../Archive", "wikis/f.md" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
