#pragma once
#include <QWidget>

// The fixed notice of the lab's workshop: what is chosen there becomes the app's settings.
class TranscriptionLabSettingsNotice : public QWidget {
    Q_OBJECT

public:
    explicit TranscriptionLabSettingsNotice(QWidget* parent = nullptr);

    static inline const QString text
        = QStringLiteral("Changes you make here update app settings and become the defaults for future recordings.");

protected:
    void paintEvent(QPaintEvent* event) override;
};
