// One capture + recognition of the frontmost window, as a dictation's window-text prefetch does
// it: a window of ordinary 14-pixel text, captured at twice its size and read by Tesseract
// (engines already set up), whole or in strips. Two windows: 1280x800 (goal: <= 1 s on 4 cores)
// and the whole 1920x1080 screen filled with text with a 1-pixel border line down its edge that
// crosses every row, as a maximised editor's capture has (goal: <= 4 s on 4 cores); both with
// the same words as a whole reading.
// Needs an X display: scripts/benchmark --benchmark_filter=WindowText runs it in a headless
// session with a 1920x1080 screen.
#include "BenchmarkApplication.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Context/WindowCaptureService.h"
#include "Platform/Linux/X11WindowCapturer.h"
#include "Platform/Linux/X11WindowList.h"
#include "Plugins/TesseractTextRecognizer/TesseractTextRecognizer.h"
#include "Plugins/TesseractTextRecognizer/TextImageStrips.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

QApplication* application()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return nullptr;
    }
    return qobject_cast<QApplication*>(&benchmarkApplication());
}

template <class Predicate> bool spin(Predicate done, int seconds)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

QString pageOfText()
{
    const QString sentence = QStringLiteral(
        "The quarterly planning notes list the open items for the release, the owners of each task and the dates "
        "agreed in the last meeting. ");
    QString text;
    for (int line = 0; line < 36; ++line) {
        text += sentence.mid((line * 7) % 40) + QLatin1Char('\n');
    }
    return text;
}

} // namespace

namespace {

QFont pageFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    return font;
}

// Text over the whole window, line after line of whole words, and a 1-pixel grey border line
// down its right edge.
class FullPageOfText : public QWidget {
public:
    FullPageOfText() { setFont(pageFont()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        static const QStringList words = QStringLiteral(
            "The quarterly planning notes list the open items for the release, the owners of each task and the "
            "dates agreed in the last meeting. Budget review moves to Thursday; the migration plan needs two more "
            "reviewers before the customer call.")
                                             .split(QLatin1Char(' '));
        constexpr int margin = 12;
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font());
        int word = 0;
        for (int baseline = margin + metrics.ascent(); baseline + metrics.descent() <= height() - margin;
             baseline += metrics.lineSpacing()) {
            QString line;
            while (true) {
                const QString longer
                    = line.isEmpty() ? words[word % words.size()] : line + u' ' + words[word % words.size()];
                if (metrics.horizontalAdvance(longer) > width() - 2 * margin) {
                    break;
                }
                line = longer;
                ++word;
            }
            painter.drawText(margin, baseline, line);
            word += 3; // each line starts elsewhere in the text
        }
        painter.setPen(QColor(160, 160, 160));
        painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    }
};

// The benchmark's window, active and painted; nullptr (with the state skipped) when that fails.
std::unique_ptr<QWidget> showWindow(benchmark::State& state, std::unique_ptr<QWidget> window, bool fullScreen)
{
    if (fullScreen) {
        window->setGeometry(QGuiApplication::primaryScreen()->geometry());
        window->showFullScreen();
    } else {
        window->resize(1280, 800);
        window->move(0, 0);
        window->show();
    }
    window->raise();
    window->activateWindow();
    X11WindowList windows;
    if (!spin(
            [&] {
                const auto active = windows.activeApplication();
                return window->windowHandle() && window->windowHandle()->isExposed() && active
                    && active->processID == qint64(::getpid());
            },
            15)) {
        state.SkipWithError("the window did not become active");
        return nullptr;
    }
    window->repaint();
    spin([] { return false; }, 1);
    return window;
}

std::unique_ptr<QWidget> showPage(benchmark::State& state)
{
    if (application() == nullptr) {
        state.SkipWithError("needs an X display (run inside scripts/headless-session)");
        return nullptr;
    }
    auto window = std::make_unique<QLabel>(pageOfText());
    window->setFont(pageFont());
    window->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window->setMargin(12);
    return showWindow(state, std::move(window), false);
}

std::unique_ptr<QWidget> showFullScreenPage(benchmark::State& state)
{
    if (application() == nullptr) {
        state.SkipWithError("needs an X display (run inside scripts/headless-session)");
        return nullptr;
    }
    return showWindow(state, std::make_unique<FullPageOfText>(), true);
}

// Reads the frontmost window with at most `maxThreads` threads, once per iteration. Counters:
// the median of the iterations, the strips the image was cut into, and whether the words equal
// those of a whole reading of the same window (same_words = 1).
void measureRecognition(benchmark::State& state, int maxThreads)
{
    auto capture = std::make_shared<WindowCaptureService>(
        std::make_shared<X11WindowList>(), std::make_shared<X11WindowCapturer>());
    const QStringList customWords { QStringLiteral("Saffel") };
    auto once = [&](const FrontmostWindowOCRService& service) {
        auto future = service.captureContext(customWords);
        spin([&] { return future.isFinished(); }, 120);
        return future.result();
    };
    auto words = [](const std::optional<OCRContext>& context) {
        return context ? context->windowContents.split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
    };
    // the words of a whole reading, for comparison
    const FrontmostWindowOCRService whole([] { return true; }, capture,
        OCRRequestFactory(std::make_shared<TesseractTextRecognizer>(QString(), QStringLiteral("eng"), 3, 1)));
    const QStringList reference = words(once(whole));
    FrontmostWindowOCRService service([] { return true; }, capture,
        OCRRequestFactory(std::make_shared<TesseractTextRecognizer>(QString(), QStringLiteral("eng"), 3, maxThreads)));
    // Sets the engines up outside the measurement, as the running app has done long before.
    if (reference.isEmpty() || !once(service)) {
        state.SkipWithError("no text was recognised");
        return;
    }
    qsizetype characters = 0;
    bool sameWords = true;
    std::vector<double> seconds;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto context = once(service);
        seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
        characters = context ? context->windowContents.size() : 0;
        sameWords = sameWords && words(context) == reference;
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_ms"] = seconds[seconds.size() / 2] * 1000;
    state.counters["characters"] = double(characters);
    state.counters["words"] = double(reference.size());
    state.counters["same_words"] = sameWords ? 1 : 0;
    if (const auto image = capture->captureFrontmostWindowImage(); image && *image) {
        const QImage gray = (*image)->convertToFormat(QImage::Format_Grayscale8);
        state.counters["strips"] = double(TextImageStrips::rows(
            gray, maxThreads == 1 ? 1 : 2 * maxThreads, TesseractTextRecognizer::minimumStripHeight)
                                              .size());
    }
}

} // namespace

// The argument is how many threads the recognizer reads an image on at most (1: the whole image
// at once; more: in twice as many strips).
static void BM_WindowTextCaptureAndRecognition1280x800(benchmark::State& state)
{
    if (const auto window = showPage(state)) {
        measureRecognition(state, int(state.range(0)));
    }
}
BENCHMARK(BM_WindowTextCaptureAndRecognition1280x800)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The whole screen full of text, a border line crossing every row.
static void BM_WindowTextCaptureAndRecognitionFullScreen(benchmark::State& state)
{
    if (const auto window = showFullScreenPage(state)) {
        measureRecognition(state, int(state.range(0)));
    }
}
BENCHMARK(BM_WindowTextCaptureAndRecognitionFullScreen)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The capture alone (window lookup, screen read, 2x scaling), for comparison.
static void BM_WindowCaptureOnly1280x800(benchmark::State& state)
{
    const auto window = showPage(state);
    if (!window) {
        return;
    }
    WindowCaptureService service(std::make_shared<X11WindowList>(), std::make_shared<X11WindowCapturer>());
    for (auto _ : state) {
        const auto image = service.captureFrontmostWindowImage();
        if (!image || !*image) {
            state.SkipWithError("no image");
            return;
        }
        benchmark::DoNotOptimize((*image)->constBits());
    }
}
BENCHMARK(BM_WindowCaptureOnly1280x800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
