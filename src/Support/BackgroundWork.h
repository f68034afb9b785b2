#pragma once

class QThreadPool;

// The threads the app's own background work runs on: reads and scans of the archive, imports,
// keyring calls, and the long runs that wait on a model (a wiki build, an index, an answer).
//
// Never Qt's global pool: Qt's raster painting splits a large fill into pieces that it runs on
// that pool while the main thread waits for them. Were the app's work there, every repaint
// would wait behind it, and on a machine with two cores two long runs would freeze the
// windows until one of them ended.
class BackgroundWork {
public:
    // At least four threads whatever the cores: most of the work waits on a disk, the keyring
    // or a model, and must not queue behind a run that waits for minutes.
    static constexpr int leastThreads = 4;

    // The pool, made at first use; it lives as long as the application object (which waits for
    // its work when it goes), or for the process where there is none.
    static QThreadPool* pool();
};
