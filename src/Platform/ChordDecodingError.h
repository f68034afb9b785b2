#pragma once
#include <QString>

// Why stored chord data could not be read: the kind of fault, where in the JSON it lies ("keys",
// "keys[0].keyCode") and a sentence describing it.
struct ChordDecodingError {
    enum class Kind {
        // The value is there but unusable (not JSON, an empty key list).
        dataCorrupted,
        // A required member is missing.
        keyNotFound,
        // A value has the wrong JSON type or is out of range.
        typeMismatch,
    };

    Kind kind = Kind::dataCorrupted;
    QString codingPath;
    QString description;

    friend bool operator==(const ChordDecodingError&, const ChordDecodingError&) = default;
};
