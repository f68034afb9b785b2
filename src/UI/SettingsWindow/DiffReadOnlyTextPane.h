#pragma once
#include "UI/SettingsWindow/ReadOnlyTextPane.h"

#include <QTextCharFormat>

// A read-only text pane with the word diff from `originalText` to `text`: the segments in order,
// one space before each later segment that asks for it; unchanged words plain, inserted words
// green, underlined and bold, removed words red and struck through (both colours made readable
// on the pane's background). With no segments the pane shows `text` unmarked. Its height is
// textPaneHeight() of the diff's rendered text, or of `text` when that is empty.
class DiffReadOnlyTextPane : public ReadOnlyTextPane {
    Q_OBJECT

public:
    DiffReadOnlyTextPane(QString originalText, QString text, double minimumHeight, double maximumHeight,
        bool monospaced, QWidget* parent = nullptr);

    const QString& originalText() const { return originalText_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    QString originalText_;
};
