#pragma once
#include <QString>

#include <exception>
#include <utility>

// Why a meeting recording could not start; thrown by the start of a recording and shown by the
// main window as its recording start error. Its one case, `unavailable`, carries the text the
// user reads. A value; any thread.
class MeetingRecordingStartError : public std::exception {
public:
    enum class Case { unavailable };

    static MeetingRecordingStartError unavailable(QString message)
    {
        return MeetingRecordingStartError(Case::unavailable, std::move(message));
    }

    Case kind() const { return kind_; }
    const QString& message() const { return message_; }
    // The carried text.
    const QString& localizedDescription() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    friend bool operator==(const MeetingRecordingStartError& lhs, const MeetingRecordingStartError& rhs)
    {
        return lhs.kind_ == rhs.kind_ && lhs.message_ == rhs.message_;
    }

private:
    MeetingRecordingStartError(Case kind, QString message)
        : kind_(kind)
        , message_(std::move(message))
        , utf8_(message_.toUtf8())
    {
    }

    Case kind_;
    QString message_;
    QByteArray utf8_;
};
