#pragma once
#include <QObject>

// The voice chat's session as the application object sees it: whether it records or
// transcribes (then the speech pipeline is in use). The chat itself comes with the voice chat.
class SaffelChatSession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isRecording() const { return isRecording_; }
    void setRecording(bool value) { isRecording_ = value; }
    bool isTranscribing() const { return isTranscribing_; }
    void setTranscribing(bool value) { isTranscribing_ = value; }

private:
    bool isRecording_ = false;
    bool isTranscribing_ = false;
};
