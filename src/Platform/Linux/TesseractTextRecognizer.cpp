/*
 * Turns an image into text lines with boxes and confidences. A call normalises the custom words,
 * looks up or creates the engine for that word list, and then works under that engine's own lock:
 * it starts the engine on first use, feeds it a grey copy of the image and walks the results line
 * by line. Two locks are involved: mutex_ covers only the engine list and is released before
 * recognition begins, so a long recognition holds up only callers that need the same engine.
 */
#include "Platform/Linux/TesseractTextRecognizer.h"

#include <QRegularExpression>
#include <QTemporaryFile>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <string>
#include <vector>

struct TesseractTextRecognizer::Engine {
    // Held from the start-up check to the end of a recognition, because the image and results live
    // inside api.
    std::mutex mutex;
    std::unique_ptr<tesseract::TessBaseAPI> api;
    // The user-words file must outlive the set-up only, but keeping it is harmless.
    std::unique_ptr<QTemporaryFile> wordsFile;
    // Set when start-up failed. It is kept, so later calls on this engine return the same error
    // without another attempt.
    std::optional<PlatformError> failure;
    // Set before the start-up is tried, so it means tried, not succeeded. Once it is set, either
    // failure or api has a value.
    bool started = false;
};

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath, QString language, int maxEngines)
    : dataPath_(std::move(dataPath)), language_(std::move(language)), maxEngines_(std::max(1, maxEngines))
{
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

QStringList TesseractTextRecognizer::normalizedWords(const QStringList& customWords)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    for (const QString& entry : customWords) {
        // The split comes before the clean-up, so a tab or line break separates words instead of
        // being stripped and joining them.
        for (const QString& word : entry.split(whiteSpace, Qt::SkipEmptyParts)) {
            QString clean;
            for (const QChar c : word) {
                // Drops invisible characters such as a zero-width space. Characters that need two
                // surrogates stay, since surrogates belong to neither category.
                if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) {
                    clean.append(c);
                }
            }
            if (!clean.isEmpty()) {
                words.append(clean);
            }
        }
    }
    // Sorting makes the key independent of order: "beta alpha" plus "alpha" gives alpha, beta, and
    // so does "alpha beta".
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
            // Moves the node to the front without copying it, which keeps the list in order of
            // use.
            engines_.splice(engines_.begin(), engines_, it);
            return engines_.front().second;
        }
    }
    // The new engine goes in front before the trimming, and maxEngines_ is at least 1, so it is
    // never the one dropped. With a limit of 3, using lists A, B, C, D in turn leaves D, C, B.
    engines_.emplace_front(words, std::make_shared<Engine>());
    // An engine in use stays alive through its shared pointer until its recognition ends.
    while (int(engines_.size()) > maxEngines_) {
        engines_.pop_back();
    }
    return engines_.front().second;
}

std::expected<QList<RecognizedTextLine>, PlatformError>
TesseractTextRecognizer::recognizeTextLines(const QImage& image, const QStringList& customWords)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        // An empty image is a success without lines, and no engine is created for it.
        return QList<RecognizedTextLine>();
    }
    const QStringList words = normalizedWords(customWords);
    const std::shared_ptr<Engine> engine = this->engine(words);
    const std::lock_guard lock(engine->mutex);

    if (!engine->started) {
        engine->started = true;
        // Names and values are matched by position, so both must grow together.
        std::vector<std::string> names{"debug_file"};
        std::vector<std::string> values{"/dev/null"};
        if (!words.isEmpty()) {
            engine->wordsFile = std::make_unique<QTemporaryFile>();
            // Tesseract opens the file by its name, so the words have to be out of Qt's buffer
            // before Init runs.
            if (!engine->wordsFile->open() || engine->wordsFile->write(words.join(QLatin1Char('\n')).toUtf8() + '\n') < 0
                || !engine->wordsFile->flush()) {
                engine->failure = PlatformError{QStringLiteral("The custom words for text recognition could not be written.")};
            } else {
                names.emplace_back("user_words_file");
                values.emplace_back(engine->wordsFile->fileName().toStdString());
            }
        }
        if (!engine->failure) {
            auto api = std::make_unique<tesseract::TessBaseAPI>();
            const QByteArray path = dataPath_.toLocal8Bit();
            const QByteArray language = language_.toUtf8();
            if (api->Init(dataPath_.isEmpty() ? nullptr : path.constData(), language.constData(), tesseract::OEM_LSTM_ONLY,
                          nullptr, 0, &names, &values, false)
                != 0) {
                engine->failure = PlatformError{
                    QStringLiteral("Text recognition could not start: the Tesseract data for \"%1\" is missing "
                                   "(install tesseract-ocr-%1).")
                        .arg(language_)};
            } else {
                api->SetPageSegMode(tesseract::PSM_AUTO);
                engine->api = std::move(api);
            }
        }
    }
    if (engine->failure) {
        return std::unexpected(*engine->failure);
    }

    tesseract::TessBaseAPI& api = *engine->api;
    // One byte per pixel, as SetImage is told below. Rows are padded to 4 bytes, so a 10 pixel
    // wide image has 12 bytes per line, which is why the stride is passed too.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    // Screen text has no scanner resolution; this stops Tesseract from guessing one aloud.
    api.SetSourceResolution(144);
    if (api.Recognize(nullptr) != 0) {
        // Frees the image and results but keeps the loaded model, so the engine can serve the next
        // call.
        api.Clear();
        return std::unexpected(PlatformError{QStringLiteral("Text recognition failed on the window image.")});
    }
    QList<RecognizedTextLine> lines;
    const double width = gray.width();
    const double height = gray.height();
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (iterator) {
        do {
            if (iterator->Empty(tesseract::RIL_TEXTLINE)) {
                // In a do-while loop this jumps to the condition, so Next still advances.
                continue;
            }
            // The caller owns this text and must free it as an array.
            std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) {
                continue;
            }
            const QString string = QString::fromUtf8(text.get()).trimmed();
            if (string.isEmpty()) {
                continue;
            }
            int left = 0, top = 0, right = 0, bottom = 0;
            iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            RecognizedTextLine line;
            // Tesseract counts pixels from the top left, so the lower edge is flipped. In a 200 by
            // 100 image, left 20, top 10, right 120, bottom 30 becomes x 0.1, y 0.7, width 0.5,
            // height 0.2.
            line.boundingBox = QRectF(left / width, (height - bottom) / height, (right - left) / width, (bottom - top) / height);
            line.string = string;
            line.confidence = std::clamp(double(iterator->Confidence(tesseract::RIL_TEXTLINE)) / 100.0, 0.0, 1.0);
            lines.append(line);
        } while (iterator->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}
