#pragma once
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;
class RecognizedVoiceProfileEditor;
class SettingsViewLab;

// The Recognized Voices page of the settings window: what the voice prints are, the page's error
// line in red, then "No Recognized Voices" (at least 280 high) or one card per voice print in the
// settings view's order, each with the recording speakers linked to it.
//
// It draws the lab share's voice list, its groups of linked speakers and its error line, and
// sends every edit through the lab share (a card's changed voice print is saved there, an unlink
// detaches the speaker and reloads). A save that comes back updates its card in place, so the
// card keeps its draft and focus; the cards are made anew when voices come or go or their linked
// speakers change. Main thread; the lab share must outlive the page.
class SettingsViewRecognizedVoices : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static inline const QString explanationText
        = QStringLiteral("Vornt Saffel auto-creates reusable voice prints from speaker-tagged lab reruns. Marking more "
                         "than one voice print as \"This is me\" "
                         "is allowed.");
    static inline const QString emptyTitle = QStringLiteral("No Recognized Voices");
    static inline const QString emptyDescription
        = QStringLiteral("Run speaker tagging in History to create reusable voice prints.");
    static constexpr int emptyViewMinimumHeight = 280;

    // `clock` stamps the edited voice prints (the current time when none).
    explicit SettingsViewRecognizedVoices(SettingsViewLab& lab, Clock clock = {}, QWidget* parent = nullptr);

    QLabel* errorLabel() const { return errorLabel_; }
    QWidget* emptyView() const { return emptyView_; }
    // The cards in page order.
    QList<RecognizedVoiceProfileEditor*> editors() const;

private:
    void refreshVoices();
    void refreshError();

    SettingsViewLab& lab_;
    Clock clock_;
    QLabel* errorLabel_ = nullptr;
    QWidget* emptyView_ = nullptr;
    QWidget* cards_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    QList<QPointer<RecognizedVoiceProfileEditor>> editors_;
};
