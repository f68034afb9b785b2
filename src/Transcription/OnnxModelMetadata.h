#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <expected>

// The metadata properties ("metadata_props") of an ONNX model file, read straight from its
// protocol-buffer form without an ONNX runtime. Reading walks every top-level field, so a file
// that is not a whole protocol buffer is refused. A key given twice keeps its last value, as the
// runtime does.
struct OnnxModelMetadata {
    static std::expected<QHash<QString, QString>, QString> read(const QString& path);
    static std::expected<QHash<QString, QString>, QString> parse(const QByteArray& bytes);
};
