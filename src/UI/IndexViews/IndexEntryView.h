#pragma once
#include "Indexing/IndexEntry.h"
#include "Indexing/IndexKind.h"
#include "Indexing/MarkdownBlock.h"

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QUrl>

#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class WorkspaceService;

// The page of one dossier in an index tab: its name, kind and last update, the refresh control,
// its aliases, the body block by block with working wikilinks, and the meetings it was built from.
// Read-only: every action goes to a closure of the main window. Web and mail links of the body go
// to the desktop through `workspace`; links of any other scheme do nothing, as the body is written
// by a language model. In a narrow view the side margins narrow (down to 12), the refresh control
// goes under the name where both do not fit and the kind and date wrap. Main thread.
class IndexEntryView : public QScrollArea {
public:
    using OpenEntry = std::function<void(const IndexKind& kind, const QString& slug)>;
    using OpenMeeting = std::function<void(const QString& path)>;

    IndexEntryView(IndexEntry entry, QString saveDir, OpenEntry onOpenEntry, OpenMeeting onOpenMeeting,
        OpenEntry onOpenEntryInNewTab, OpenMeeting onOpenMeetingInNewTab, std::function<void()> onRefresh,
        WorkspaceService* workspace, QWidget* parent = nullptr);

    // The page's link handler, for every link of every text in it (Ctrl held: a new tab).
    void openLink(const QUrl& url);

    const IndexEntry& entry() const { return entry_; }
    QAbstractButton* refreshButton() const { return refreshButton_; }
    // The labels of the body that render inline markdown, in page order.
    const QList<QLabel*>& inlineLabels() const { return inlineLabels_; }
    const QList<QAbstractButton*>& sourceButtons() const { return sourceButtons_; }

private:
    QWidget* header();
    QAbstractButton* refreshAffordance();
    QWidget* aliasesRow();
    QWidget* bodyRendered();
    QWidget* renderBlock(const MarkdownBlock& block, int index);
    QLabel* inlineText(const QString& text, const QFont& font, const QString& objectName);
    QWidget* sourcesSection();

    IndexEntry entry_;
    QString saveDir_;
    OpenEntry onOpenEntry_;
    OpenMeeting onOpenMeeting_;
    OpenEntry onOpenEntryInNewTab_;
    OpenMeeting onOpenMeetingInNewTab_;
    std::function<void()> onRefresh_;
    WorkspaceService* workspace_ = nullptr;

    QAbstractButton* refreshButton_ = nullptr;
    QList<QLabel*> inlineLabels_;
    QList<QAbstractButton*> sourceButtons_;
};
