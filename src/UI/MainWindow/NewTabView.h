#pragma once
#include "MainWindow/HomeTabModel.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class AirtableImporter;
class GoogleCalendarService;
class GranolaSyncRow;
class MeetingWindowState;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The home tab: one vertically scrolling column, 24 px between its items and 16 below, of
// - `homeBrandHeader`: the application's icon, 24 by 24, at the leading edge (24 px left and
//   right, 16 above);
// - `disconnectedQuickActions`, only while no calendar is connected: "New Personal Note" (orange)
//   and "New Ad Hoc Meeting", 12 px apart, centred; they ask the window state for a quick note or
//   an ad hoc meeting;
// - the import row, the 2vo Vorez build row (4 px above) and today's calendar, each at most 560
//   wide and centred with 24 px left and right; the import row and the calendar get 8 px above
//   while a calendar is connected, none otherwise.
// Whether a calendar is connected is followed on the calendar service. Coming on screen and
// leaving it are told to the tab's model (which refreshes the rows and observes the
// notifications meanwhile), and so is the application becoming active while it shows. The tab
// keeps no data of its own. Main thread.
class NewTabView : public QWidget {
public:
    static constexpr int rowWidthLimit = 560;

    // `buildRow` and `calendarSection` are the root view's rows; the tab takes them over.
    NewTabView(MeetingWindowState& state, HomeTabModel& model, GoogleCalendarService& calendar,
        AirtableImporter& airtable, QWidget* buildRow, QWidget* calendarSection, QWidget* parent = nullptr);
    ~NewTabView() override;

    // The running application's icon, else the theme's icon named as the application, else none.
    static QIcon applicationIcon();

    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* homeBrandHeader() const { return header_; }
    QLabel* brandIcon() const { return icon_; }
    QWidget* disconnectedQuickActions() const { return quickActions_; }
    QPushButton* newPersonalNoteButton() const { return newNote_; }
    QPushButton* newAdHocMeetingButton() const { return adHoc_; }
    GranolaSyncRow* importRow() const { return importRow_; }
    // The spots of the three rows (their width limit and margins).
    QWidget* importRowSpot() const { return importSpot_; }
    QWidget* buildRowSpot() const { return buildSpot_; }
    QWidget* calendarSpot() const { return calendarSpot_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followCalendarConnection();

    QPointer<HomeTabModel> model_;
    GoogleCalendarService* calendar_;
    QScrollArea* scroll_;
    QWidget* header_;
    QLabel* icon_;
    QWidget* quickActions_;
    QPushButton* newNote_;
    QPushButton* adHoc_;
    GranolaSyncRow* importRow_;
    QWidget* importSpot_;
    QWidget* buildSpot_;
    QWidget* calendarSpot_;
    QMetaObject::Connection activation_;
};
