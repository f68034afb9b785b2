#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/TextCleaningManaging.h"

#include <QMetaObject>
#include <QString>

#include <functional>

class QObject;

// What the usage report needs of the local-model service: one cleanup call (the note), the
// selected model and its display name (the caption and the tip), and word when the selection
// changes. The app's is TextCleanupManagerReportService; tests give a fake.
//
// Main thread.
class UsageReportModelService : public TextCleaningManaging {
public:
    virtual LocalCleanupModelKind selectedCleanupModelKind() const = 0;
    virtual QString selectedCleanupModelDisplayName() const = 0;
    // Calls `handler` after every change of the selected kind, while `context` lives.
    virtual QMetaObject::Connection onSelectedCleanupModelKindChanged(QObject* context, std::function<void()> handler)
        = 0;
};
