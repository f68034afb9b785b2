#pragma once
#include "Platform/TextRecognizer.h"

#include <list>
#include <memory>
#include <mutex>
#include <utility>

// Text recognition with Tesseract (LSTM engine, English data from the system's tessdata, automatic
// page segmentation, dictionary on).
//
// Setting an engine up costs a few hundred milliseconds, so engines stay alive. An engine reads its
// user words only when it starts, so there is one engine per custom-word list (the words split at
// white space, without duplicates, in any order); the most recently used few are kept. An engine is
// not thread-safe: each one serves one recognition at a time, while different engines run at
// once. Text lines come back as Tesseract finds them, with boxes normalised to 0..1 from the
// bottom left and confidences on a 0..1 scale.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // `dataPath`: a tessdata folder; empty for Tesseract's own (TESSDATA_PREFIX or the system's).
    explicit TesseractTextRecognizer(QString dataPath = {}, QString language = QStringLiteral("eng"),
                                     int maxEngines = 3);
    ~TesseractTextRecognizer() override;

    std::expected<QList<RecognizedTextLine>, PlatformError> recognizeTextLines(const QImage& image,
                                                                               const QStringList& customWords) override;

    // The word list an engine is keyed by: each entry split at white space, empty and repeated
    // words dropped, sorted.
    static QStringList normalizedWords(const QStringList& customWords);
    // How many engines are alive now.
    int engineCount();

private:
    struct Engine;
    std::shared_ptr<Engine> engine(const QStringList& words);

    QString dataPath_;
    QString language_;
    int maxEngines_;
    std::mutex mutex_;
    // Most recently used first.
    std::list<std::pair<QStringList, std::shared_ptr<Engine>>> engines_;
};
