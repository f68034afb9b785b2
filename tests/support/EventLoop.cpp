#include "support/EventLoop.h"

#include <QByteArray>

#include <cmath>

double testWaitScale()
{
    static const double scale = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("VS_TEST_WAIT_SCALE").toDouble(&ok);
        return ok && std::isfinite(value) && value > 0 ? value : 1.0;
    }();
    return scale;
}

std::chrono::milliseconds scaledWaitLimit(std::chrono::milliseconds limit)
{
    return std::chrono::milliseconds(std::llround(double(limit.count()) * testWaitScale()));
}
