#pragma once
#include <QString>

#include <variant>

// Why a reader capture refused a page, each case with the text the user sees. A failed capture's
// future carries this value as its exception (transfer and file errors come as
// `ReaderCapture::PassedOnError` instead, with the platform's own description).
class ReaderCaptureError {
public:
    // The server answered with a status other than 200.
    struct FetchFailed {
        int status = 0;
        friend bool operator==(const FetchFailed&, const FetchFailed&) = default;
    };
    struct InvalidURL {
        friend bool operator==(const InvalidURL&, const InvalidURL&) = default;
    };
    struct DecodeFailed {
        friend bool operator==(const DecodeFailed&, const DecodeFailed&) = default;
    };
    struct NoContent {
        friend bool operator==(const NoContent&, const NoContent&) = default;
    };
    // The page was larger than a capture reads (`ReaderCapture::maximumPageBytes`).
    struct TooLarge {
        friend bool operator==(const TooLarge&, const TooLarge&) = default;
    };
    // The page sent nothing for `seconds` (`stalled`), or had not arrived whole after `seconds`.
    struct TimedOut {
        int seconds = 0;
        bool stalled = true;
        friend bool operator==(const TimedOut&, const TimedOut&) = default;
    };
    // The caller stopped the capture before anything was written.
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    using Case = std::variant<FetchFailed, InvalidURL, DecodeFailed, NoContent, TooLarge, TimedOut, Cancelled>;

    static ReaderCaptureError fetchFailed(int status) { return ReaderCaptureError(FetchFailed { status }); }
    static ReaderCaptureError invalidURL() { return ReaderCaptureError(InvalidURL {}); }
    static ReaderCaptureError decodeFailed() { return ReaderCaptureError(DecodeFailed {}); }
    static ReaderCaptureError noContent() { return ReaderCaptureError(NoContent {}); }
    static ReaderCaptureError tooLarge() { return ReaderCaptureError(TooLarge {}); }
    static ReaderCaptureError timedOut(int seconds, bool stalled)
    {
        return ReaderCaptureError(TimedOut { seconds, stalled });
    }
    static ReaderCaptureError cancelled() { return ReaderCaptureError(Cancelled {}); }

    const Case& kind() const { return case_; }

    // "Couldn't fetch the page (HTTP 404).", "Not a valid URL.", "Couldn't decode the page
    // text.", "Couldn't find article content on the page.", "The page is too large to save.",
    // "The page did not answer within 30 seconds.", "The page did not finish loading within 60
    // seconds." or "The capture was cancelled."
    QString description() const;

    friend bool operator==(const ReaderCaptureError&, const ReaderCaptureError&) = default;

private:
    explicit ReaderCaptureError(Case c)
        : case_(c)
    {
    }
    Case case_;
};
