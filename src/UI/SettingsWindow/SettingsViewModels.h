#pragma once
#include "App/RuntimeModelRow.h"
#include "App/SettingsWindow/SettingsWindowServices.h"

#include <QList>
#include <QPair>
#include <QWidget>

class ModelInventoryCard;
class QComboBox;
class QLabel;

// The Models page of the settings window: the speech model and its language, the local cleanup
// model, the default local model of wiki generation, and the models on disk with their download
// and removal. It keeps nothing of its own: every render reads the settings and the two model
// services, which it follows through their change signals. A change of the speech model loads
// it, a change of the cleanup model loads that, a change of the language reloads a desktop
// speech model; these handlers act only while the page is shown. Main thread.
class SettingsViewModels : public QWidget {
    Q_OBJECT

public:
    explicit SettingsViewModels(SettingsWindowServices services, QWidget* parent = nullptr);

    // The language picker's entries (text, stored value), the first one named after the model.
    static QList<QPair<QString, QString>> languageEntries(const QString& speechModel);
    // A language other than automatic and English with a model whose name ends in ".en".
    static bool showsEnglishOnlyWarning(const QString& preferredLanguage, const QString& speechModel);
    static QString englishOnlyWarningText();
    // The caption of the 2vo Vorez model card: MLX, a macOS engine, is not available here.
    static QString wikiModelCaptionText();

    // The inventory's rows, from the settings and the services as they are now.
    QList<RuntimeModelRow> modelRows() const;
    // The inventory's download: a local row loads its kind (which fetches it when missing); a
    // speech row becomes the speech model and is loaded. An identifier no catalog entry has
    // does nothing.
    void downloadModel(const RuntimeModelRow& row);
    // The inventory's removal: the files of the row's model leave the disk. An identifier no
    // catalog entry has does nothing.
    void offloadModel(const RuntimeModelRow& row);

    QComboBox* speechModelPicker() const { return speechPicker_; }
    QComboBox* languagePicker() const { return languagePicker_; }
    QComboBox* cleanupModelPicker() const { return cleanupPicker_; }
    QComboBox* wikiModelPicker() const { return wikiPicker_; }
    QWidget* englishOnlyWarning() const { return warning_; }
    QLabel* englishOnlyWarningLabel() const { return warningLabel_; }
    ModelInventoryCard* inventory() const { return inventory_; }
    QLabel* downloadLine() const { return downloadLine_; }

private:
    void build();
    void scheduleRefresh();
    void refresh();
    void speechModelChanged();
    void cleanupModelKindChanged();

    SettingsWindowServices services_;
    QComboBox* speechPicker_ = nullptr;
    QComboBox* languagePicker_ = nullptr;
    QComboBox* cleanupPicker_ = nullptr;
    QComboBox* wikiPicker_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* warningLabel_ = nullptr;
    ModelInventoryCard* inventory_ = nullptr;
    QLabel* downloadLine_ = nullptr;
    bool refreshScheduled_ = false;
    QString lastSpeechModel_;
};
