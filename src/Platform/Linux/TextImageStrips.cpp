/*
 * Finds rows of nearly uniform grey, joins neighbouring ones into runs, and cuts the image in the
 * middle of runs that lie near an even division of its height.
 */
#include "Platform/Linux/TextImageStrips.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

struct BlankRun {
    int top = 0;
    int height = 0;
    int middle() const { return top + height / 2; }
};

std::vector<BlankRun> blankRuns(const QImage& gray)
{
    std::vector<BlankRun> runs;
    const int width = gray.width();
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        // Needs at least one pixel per row, which rows() checks before it calls this.
        const auto [lowest, highest] = std::minmax_element(row, row + width);
        if (*highest - *lowest > TextImageStrips::blankRowTolerance) {
            continue;
        }
        if (!runs.empty() && runs.back().top + runs.back().height == y) {
            ++runs.back().height;
        } else {
            runs.push_back({y, 1});
        }
    }
    return runs;
}

} // namespace

QList<std::pair<int, int>> TextImageStrips::rows(const QImage& gray, int maxStrips, int minimumHeight)
{
    const int height = gray.height();
    // A height of 1000 with a minimum of 300 and at most 4 strips gives 3, so the shares are 333
    // and 666 and the reach is 166.
    const int count = std::clamp(height / std::max(1, minimumHeight), 1, std::max(1, maxStrips));
    if (count == 1 || gray.format() != QImage::Format_Grayscale8 || gray.width() < 1) {
        return {{0, height}};
    }
    const std::vector<BlankRun> runs = blankRuns(gray);
    QList<std::pair<int, int>> strips;
    int top = 0;
    const int reach = height / (2 * count);
    for (int k = 1; k < count; ++k) {
        const int share = int(qint64(height) * k / count);
        const BlankRun* best = nullptr;
        for (const BlankRun& run : runs) {
            const int cut = run.middle();
            // Measuring from the last cut keeps the strip above high enough and the cuts in
            // ascending order; the second test protects what remains below.
            if (cut - top < minimumHeight || height - cut < minimumHeight || std::abs(cut - share) > reach) {
                continue;
            }
            if (!best || run.height > best->height
                || (run.height == best->height && std::abs(cut - share) < std::abs(best->middle() - share))) {
                best = &run;
            }
        }
        if (best) {
            strips.append({top, best->middle()});
            top = best->middle();
        }
    }
    strips.append({top, height});
    return strips;
}
