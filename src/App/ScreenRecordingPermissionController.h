/*
 * Offers one permission state as a bindable property, so views can bind to it or listen for its
 * change signal, while two injected functions supply the query and the request.
 */
#pragma once
#include <QObject>
#include <QProperty>

#include <functional>

// The last known screen-recording state, for views. Its owner refreshes it.
class ScreenRecordingPermissionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isGranted READ isGranted NOTIFY isGrantedChanged BINDABLE bindableIsGranted)
public:
    // Defaults: PermissionChecker::hasScreenRecordingPermission and
    // PermissionChecker::requestScreenRecordingPermission (its answer dropped).
    explicit ScreenRecordingPermissionController(std::function<bool()> hasPermission = {},
        std::function<void()> requestPermission = {}, QObject* parent = nullptr);

    bool isGranted() const { return isGranted_; }
    // A binding set through this lasts only until the next refresh(), whose plain assignment
    // removes it.
    QBindable<bool> bindableIsGranted() { return &isGranted_; }

    void refresh();
    void requestAccess();

Q_SIGNALS:
    void isGrantedChanged();

private:
    std::function<bool()> hasPermission_;
    std::function<void()> requestPermission_;
    // Assigning an equal value emits nothing, so a refresh() with an unchanged answer stays
    // silent.
    Q_OBJECT_BINDABLE_PROPERTY(
        ScreenRecordingPermissionController, bool, isGranted_, &ScreenRecordingPermissionController::isGrantedChanged)
};
