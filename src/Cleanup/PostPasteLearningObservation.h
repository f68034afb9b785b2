#pragma once
#include <QString>

// The focused text field's text at one poll after a paste.
struct PostPasteLearningObservation {
    QString text;

    friend bool operator==(const PostPasteLearningObservation&, const PostPasteLearningObservation&) = default;
};
