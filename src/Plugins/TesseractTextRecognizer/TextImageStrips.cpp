#include "Plugins/TesseractTextRecognizer/TextImageStrips.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

bool sameLevel(int a, int b)
{
    return std::abs(a - b) <= TextImageStrips::blankRowTolerance;
}

// The most common grey level of a row (the lowest among equals).
int rowBackground(const uchar* row, int width)
{
    std::array<int, 256> counts {};
    for (int x = 0; x < width; ++x) {
        ++counts[row[x]];
    }
    return int(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

} // namespace

std::vector<int> TextImageStrips::inkPerRow(const QImage& gray)
{
    if (gray.format() != QImage::Format_Grayscale8 || gray.width() < 1) {
        return {};
    }
    const int width = gray.width();
    const int height = gray.height();
    // The counts below stop at the ruling height: only whether a stretch reaches it matters.
    static_assert(rulingMinimumHeight < 255);
    constexpr int cap = rulingMinimumHeight;

    // per pixel, how many rows of its level end at it, itself included
    std::vector<uchar> above(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* row = gray.constScanLine(y);
        uchar* counts = above.data() + std::size_t(y) * std::size_t(width);
        if (y == 0) {
            std::fill(counts, counts + width, uchar(1));
            continue;
        }
        const uchar* previousRow = gray.constScanLine(y - 1);
        const uchar* previousCounts = counts - width;
        for (int x = 0; x < width; ++x) {
            counts[x] = sameLevel(row[x], previousRow[x]) ? uchar(std::min(previousCounts[x] + 1, cap)) : uchar(1);
        }
    }

    // bottom up, with how many rows of its level start at each pixel: the stretch through a pixel
    // is both counts less the pixel counted twice
    std::vector<uchar> below(std::size_t(width), 0);
    std::vector<int> ink(std::size_t(height), 0);
    for (int y = height - 1; y >= 0; --y) {
        const uchar* row = gray.constScanLine(y);
        const uchar* nextRow = y + 1 < height ? gray.constScanLine(y + 1) : nullptr;
        const uchar* counts = above.data() + std::size_t(y) * std::size_t(width);
        const int background = rowBackground(row, width);
        int count = 0;
        for (int x = 0; x < width; ++x) {
            below[x] = nextRow && sameLevel(row[x], nextRow[x]) ? uchar(std::min(below[x] + 1, cap)) : uchar(1);
            if (!sameLevel(row[x], background) && counts[x] + below[x] - 1 < rulingMinimumHeight) {
                ++count;
            }
        }
        ink[std::size_t(y)] = count;
    }
    return ink;
}

QList<std::pair<int, int>> TextImageStrips::rows(const QImage& gray, int maxStrips, int minimumHeight)
{
    const int height = gray.height();
    const int count = std::clamp(height / std::max(1, minimumHeight), 1, std::max(1, maxStrips));
    if (count == 1 || gray.format() != QImage::Format_Grayscale8 || gray.width() < 1) {
        return { { 0, height } };
    }
    const std::vector<int> ink = inkPerRow(gray);
    auto inkAt = [&](int y) { return ink[std::size_t(y)]; };
    QList<std::pair<int, int>> strips;
    int top = 0;
    const int reach = height / (2 * count);
    for (int k = 1; k < count; ++k) {
        const int share = int(qint64(height) * k / count);
        // the rows this cut may take
        const int first = std::max(share - reach, top + minimumHeight);
        const int last = std::min(share + reach, height - minimumHeight);
        if (first > last) {
            continue;
        }
        int least = inkAt(first);
        for (int y = first + 1; y <= last; ++y) {
            least = std::min(least, inkAt(y));
        }
        // the runs of rows with no more ink than that which reach into those rows, whole
        int bestCut = -1;
        int bestHeight = 0;
        for (int y = first; y <= last;) {
            if (inkAt(y) > least) {
                ++y;
                continue;
            }
            int runTop = y;
            while (runTop > 0 && inkAt(runTop - 1) <= least) {
                --runTop;
            }
            int runEnd = y;
            while (runEnd < height && inkAt(runEnd) <= least) {
                ++runEnd;
            }
            const int runHeight = runEnd - runTop;
            // a gap between lines is cut in its middle; an expanse higher than the reach (a blank
            // area, or text without any gap) as near the share as it allows
            const int cut = runHeight > reach ? std::clamp(share, std::max(runTop, first), std::min(runEnd - 1, last))
                                              : std::clamp(runTop + runHeight / 2, first, last);
            if (bestCut < 0 || runHeight > bestHeight
                || (runHeight == bestHeight && std::abs(cut - share) < std::abs(bestCut - share))) {
                bestCut = cut;
                bestHeight = runHeight;
            }
            y = runEnd;
        }
        strips.append({ top, bestCut });
        top = bestCut;
    }
    strips.append({ top, height });
    return strips;
}
