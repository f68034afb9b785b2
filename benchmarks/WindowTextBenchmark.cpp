// One capture + recognition of the frontmost window, as a dictation's window-text prefetch does
// it: a 1280x800 window of ordinary 14-pixel text, captured at twice its size and read by
// Tesseract (engine already set up). Needs an X display: run it inside scripts/headless-session,
// with a screen larger than the window, for example
//   HEADLESS_SCREEN=1920x1080x24 scripts/headless-session build/benchmarks/vs_benchmarks
//     --benchmark_filter=WindowText
#include "Context/FrontmostWindowOCRService.h"
#include "Context/WindowCaptureService.h"
#include "Platform/Linux/TesseractTextRecognizer.h"
#include "Platform/Linux/X11WindowCapturer.h"
#include "Platform/Linux/X11WindowList.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QLabel>
#include <QThread>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>

#include <unistd.h>

namespace {

QApplication* application()
{
    static QApplication* app = [] () -> QApplication* {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            return nullptr;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "vs_benchmarks";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

template <class Predicate>
bool spin(Predicate done, int seconds)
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

// The benchmark's window, active and painted; nullptr (with the state skipped) when that fails.
std::unique_ptr<QLabel> showPage(benchmark::State& state)
{
    if (application() == nullptr) {
        state.SkipWithError("needs an X display (run inside scripts/headless-session)");
        return nullptr;
    }
    auto window = std::make_unique<QLabel>(pageOfText());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    window->setFont(font);
    window->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window->setMargin(12);
    window->resize(1280, 800);
    window->move(0, 0);
    window->show();
    window->raise();
    window->activateWindow();
    X11WindowList windows;
    if (!spin([&] {
            const auto active = windows.activeApplication();
            return window->windowHandle() && window->windowHandle()->isExposed() && active
                && active->processID == qint64(::getpid());
        }, 15)) {
        state.SkipWithError("the window did not become active");
        return nullptr;
    }
    window->repaint();
    spin([] { return false; }, 1);
    return window;
}

} // namespace

static void BM_WindowTextCaptureAndRecognition1280x800(benchmark::State& state)
{
    const auto window = showPage(state);
    if (!window) {
        return;
    }
    FrontmostWindowOCRService service(
        [] { return true; },
        std::make_shared<WindowCaptureService>(std::make_shared<X11WindowList>(), std::make_shared<X11WindowCapturer>()),
        OCRRequestFactory(std::make_shared<TesseractTextRecognizer>()));
    auto once = [&service] {
        auto future = service.captureContext({QStringLiteral("Saffel")});
        spin([&] { return future.isFinished(); }, 120);
        return future.result();
    };
    // Sets the engine up outside the measurement, as the running app has done long before.
    const auto warm = once();
    if (!warm) {
        state.SkipWithError("no text was recognised");
        return;
    }
    qsizetype characters = 0;
    for (auto _ : state) {
        const auto context = once();
        characters = context ? context->windowContents.size() : 0;
        benchmark::DoNotOptimize(characters);
    }
    state.counters["characters"] = double(characters);
}
BENCHMARK(BM_WindowTextCaptureAndRecognition1280x800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
