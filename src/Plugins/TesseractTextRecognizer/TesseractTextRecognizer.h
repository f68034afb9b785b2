#pragma once
#include "Platform/TextRecognizer.h"

#include <list>
#include <memory>
#include <mutex>
#include <utility>

// Text recognition with Tesseract (LSTM engine, English data from the system's tessdata, automatic
// page segmentation, dictionary on).
//
// A tall image is read in horizontal strips cut between lines of text (TextImageStrips), on up to
// four threads with an engine each; the lines come back strip by strip. Inside
// that parallel region Tesseract's own OpenMP loops run on their calling thread (nested regions
// are inactive by default), which spares the team of threads Tesseract would wake for every
// step of its network, a large cost when the threads wait passively and the machine is busy.
//
// Setting an engine up costs a few hundred milliseconds, so engines stay alive. An engine reads its
// user words only when it starts, so there is one set of engines per custom-word list (the words
// split at white space, without duplicates, in any order); the most recently used few sets are
// kept. A set (one engine per thread) serves one recognition at a time, while different sets run at once. Text lines
// come back with boxes normalised to 0..1 from the bottom left and confidences on a 0..1 scale.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // `dataPath`: a tessdata folder; empty for Tesseract's own (TESSDATA_PREFIX or the system's).
    // `maxThreads`: how many threads read one image at most (in twice as many strips); 1 reads an
    // image whole; 0 for up to four, as many as the machine has cores.
    explicit TesseractTextRecognizer(
        QString dataPath = {}, QString language = QStringLiteral("eng"), int maxEngines = 3, int maxThreads = 0);
    ~TesseractTextRecognizer() override;

    std::expected<QList<RecognizedTextLine>, PlatformError> recognizeTextLines(
        const QImage& image, const QStringList& customWords) override;

    // The word list an engine is keyed by: each entry split at white space, empty and repeated
    // words dropped, sorted.
    static QStringList normalizedWords(const QStringList& customWords);
    // How many engine sets are alive now.
    int engineCount();
    // Strips are at least this high (in pixels of the image read).
    static constexpr int minimumStripHeight = 200;

private:
    struct Engine;
    std::shared_ptr<Engine> engine(const QStringList& words);

    QString dataPath_;
    QString language_;
    int maxEngines_;
    int maxThreads_;
    std::mutex mutex_;
    // Most recently used first.
    std::list<std::pair<QStringList, std::shared_ptr<Engine>>> engines_;
};
