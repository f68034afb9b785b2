/*
 * Reads the text lines of an image with Tesseract, cutting it into horizontal strips that several
 * threads recognise side by side. The cleaned custom words select a cached set of engines, since
 * Tesseract takes such words only while it starts; the most recently used sets are kept. Each
 * strip's lines are mapped back to the whole image and joined in strip order. One mutex guards the
 * cache and is held briefly, while each set has its own, held for a whole recognition: calls with
 * the same words wait for each other, calls with different words need not.
 */
#include "Plugins/TesseractTextRecognizer/TesseractTextRecognizer.h"

#include "Plugins/TesseractTextRecognizer/TextImageStrips.h"

#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

// The engines of one custom-word list: one per strip, started on first use.
struct TesseractTextRecognizer::Engine {
    std::mutex mutex;
    // Indexed by OpenMP thread number; an entry stays null until its thread has started an engine.
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> apis;
    // The user-words file must outlive the set-up only, but keeping it is harmless.
    std::unique_ptr<QTemporaryFile> wordsFile;
    // Once set, each later call with this set returns it without trying again, until the set
    // leaves the cache.
    std::optional<PlatformError> failure;
    bool prepared = false;
};

namespace {

// Recognises rows top to bottom - 1 of the grayscale image. Positions are given relative to the
// full image, so the caller can join strips without further conversion.
std::expected<QList<RecognizedTextLine>, PlatformError> readStrip(
    tesseract::TessBaseAPI& api, const QImage& gray, int top, int bottom)
{
    api.SetImage(gray.constScanLine(top), gray.width(), bottom - top, 1, int(gray.bytesPerLine()));
    // Screen text has no scanner resolution; this stops Tesseract from guessing one aloud.
    api.SetSourceResolution(144);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return std::unexpected(PlatformError { QStringLiteral("Text recognition failed on the window image.") });
    }
    QList<RecognizedTextLine> lines;
    const double width = gray.width();
    const double height = gray.height();
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (iterator) {
        do {
            if (iterator->Empty(tesseract::RIL_TEXTLINE)) {
                // In a do-while loop, continue goes to the condition, so the iterator still moves
                // on to the next line.
                continue;
            }
            // Tesseract allocates this text with new[] and leaves it to the caller to free, hence
            // the array form of unique_ptr.
            std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) {
                continue;
            }
            const QString string = QString::fromUtf8(text.get()).trimmed();
            if (string.isEmpty()) {
                continue;
            }
            int left = 0, lineTop = 0, right = 0, lineBottom = 0;
            iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &lineTop, &right, &lineBottom);
            // Tesseract counts rows from the top of the strip it was given; adding the strip's
            // first row makes them rows of the full image.
            lineTop += top;
            lineBottom += top;
            RecognizedTextLine line;
            // The vertical axis is flipped to put the origin at the bottom left. In an image 1000
            // high, a line from row 410 to 430 gets y = (1000 - 430) / 1000 = 0.57 and height
            // 0.02.
            line.boundingBox = QRectF(
                left / width, (height - lineBottom) / height, (right - left) / width, (lineBottom - lineTop) / height);
            line.string = string;
            // Tesseract reports percent: 87 becomes 0.87.
            line.confidence = std::clamp(double(iterator->Confidence(tesseract::RIL_TEXTLINE)) / 100.0, 0.0, 1.0);
            lines.append(line);
        } while (iterator->Next(tesseract::RIL_TEXTLINE));
    }
    // Drops the results and image data but keeps the loaded language model, so the engine can read
    // the next strip at once.
    api.Clear();
    return lines;
}

} // namespace

// At least one engine set is kept, because engine() returns the front of the list after trimming
// it. A thread count of zero or less means the machine's ideal count, held between 1 and 4: 16
// cores give 4.
TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath, QString language, int maxEngines, int maxThreads)
    : dataPath_(std::move(dataPath))
    , language_(std::move(language))
    , maxEngines_(std::max(1, maxEngines))
    , maxThreads_(maxThreads > 0 ? maxThreads : std::clamp(QThread::idealThreadCount(), 1, 4))
{
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

// Brings a word list into one standard form, used both as the cache key and as the words file's
// content. Entries are split at white space, so "Ann Lee" becomes two words and no word can
// contain the line break that separates them in the file.
QStringList TesseractTextRecognizer::normalizedWords(const QStringList& customWords)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    for (const QString& entry : customWords) {
        for (const QString& word : entry.split(whiteSpace, Qt::SkipEmptyParts)) {
            QString clean;
            for (const QChar c : word) {
                // Removes invisible characters such as the zero-width space; a word made only of
                // these is dropped below.
                if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) {
                    clean.append(c);
                }
            }
            if (!clean.isEmpty()) {
                words.append(clean);
            }
        }
    }
    // Sorting and removing duplicates let lists that differ only in order or repetition share one
    // engine set: "b a", "a" and "a", "b" both give a, b.
    words.sort();
    words.removeDuplicates();
    return words;
}

int TesseractTextRecognizer::engineCount()
{
    const std::lock_guard lock(mutex_);
    return int(engines_.size());
}

std::shared_ptr<TesseractTextRecognizer::Engine> TesseractTextRecognizer::engine(const QStringList& words)
{
    const std::lock_guard lock(mutex_);
    for (auto it = engines_.begin(); it != engines_.end(); ++it) {
        if (it->first == words) {
            // Moves the entry to the front without copying it, which keeps the list in order of
            // last use and the least recently used set at the back.
            engines_.splice(engines_.begin(), engines_, it);
            return engines_.front().second;
        }
    }
    engines_.emplace_front(words, std::make_shared<Engine>());
    // An engine in use stays alive through its shared pointer until its recognition ends.
    while (int(engines_.size()) > maxEngines_) {
        engines_.pop_back();
    }
    return engines_.front().second;
}

std::expected<QList<RecognizedTextLine>, PlatformError> TesseractTextRecognizer::recognizeTextLines(
    const QImage& image, const QStringList& customWords)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        return QList<RecognizedTextLine>();
    }
    const QStringList words = normalizedWords(customWords);
    const std::shared_ptr<Engine> engine = this->engine(words);
    const std::lock_guard lock(engine->mutex);

    if (!engine->prepared) {
        // Set before the attempt, so the words file is written at most once per set, even when
        // writing fails.
        engine->prepared = true;
        if (!words.isEmpty()) {
            engine->wordsFile = std::make_unique<QTemporaryFile>();
            // The flush matters: Tesseract opens the file by name and would miss bytes still in
            // the buffer.
            if (!engine->wordsFile->open()
                || engine->wordsFile->write(words.join(QLatin1Char('\n')).toUtf8() + '\n') < 0
                || !engine->wordsFile->flush()) {
                engine->failure
                    = PlatformError { QStringLiteral("The custom words for text recognition could not be written.") };
            }
        }
    }
    if (engine->failure) {
        return std::unexpected(*engine->failure);
    }

    // One byte per pixel, as readStrip() tells Tesseract.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // Twice as many strips as threads, handed out one at a time: a thread held up (by a busy
    // machine or by a strip dense with text) holds up less of the reading.
    const int stripLimit = maxThreads_ == 1 ? 1 : 2 * maxThreads_;
    const QList<std::pair<int, int>> strips = TextImageStrips::rows(gray, stripLimit, minimumStripHeight);
    const int count = int(strips.size());
    // At least two threads even for one strip: only in an active region do Tesseract's own loops
    // run on their calling thread.
    const int threads = std::max(2, std::min(maxThreads_, count));
    // one engine per thread, started by that thread on first use (a few hundred milliseconds each,
    // side by side)
    engine->apis.resize(std::max(engine->apis.size(), std::size_t(threads)));
    // Sized before the parallel region, because growing the vector there would move entries other
    // threads refer to. It never shrinks, so engines started for an earlier image are reused.
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>>& apis = engine->apis;
    std::vector<std::expected<QList<RecognizedTextLine>, PlatformError>> results(static_cast<std::size_t>(count));
    // Held as char because threads write neighbouring entries at the same time; vector<bool> packs
    // them into shared bytes.
    std::vector<char> unstarted(static_cast<std::size_t>(count), 0);
    const QString wordsPath = engine->wordsFile ? engine->wordsFile->fileName() : QString();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<tesseract::TessBaseAPI>& api = apis[std::size_t(omp_get_thread_num())];
        if (!api) {
            std::vector<std::string> names { "debug_file" };
            std::vector<std::string> values { "/dev/null" };
            if (!wordsPath.isEmpty()) {
                names.emplace_back("user_words_file");
                values.emplace_back(wordsPath.toStdString());
            }
            auto started = std::make_unique<tesseract::TessBaseAPI>();
            const QByteArray path = dataPath_.toLocal8Bit();
            const QByteArray language = language_.toUtf8();
            // The final false makes Tesseract apply debug parameters too, debug_file among them;
            // the words file has to be named here because it is read during start-up.
            if (started->Init(dataPath_.isEmpty() ? nullptr : path.constData(), language.constData(),
                    tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false)
                != 0) {
                unstarted[std::size_t(i)] = 1;
                results[std::size_t(i)] = std::unexpected(PlatformError {
                    QStringLiteral("Text recognition could not start: the Tesseract data for \"%1\" is missing "
                                   "(install tesseract-ocr-%1).")
                        .arg(language_) });
                // The entry stays null, so this thread tries to start an engine again if it gets
                // another strip.
                continue;
            }
            started->SetPageSegMode(tesseract::PSM_AUTO);
            api = std::move(started);
        }
        results[std::size_t(i)] = readStrip(*api, gray, strips[i].first, strips[i].second);
    }
    QList<RecognizedTextLine> lines;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& strip = results[i];
        if (!strip) {
            if (unstarted[i]) {
                engine->failure = strip.error(); // missing data stays missing
            }
            // One failed strip fails the whole image, so the caller never takes partial text for a
            // full reading. A failure of recognition alone is not remembered, and the next call
            // tries afresh.
            return std::unexpected(strip.error());
        }
        lines.append(*strip);
    }
    return lines;
}
