#include "ui/mainframe/OperationProgressIndicator.h"

#include <QApplication>
#include <QThread>

namespace Tarvex {

namespace {

// Runs change on the GUI thread: at once there, posted from any other.
template <typename Change>
void OnGuiThread(Change change) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    if (QThread::currentThread() == application->thread()) {
        change();
    } else {
        QMetaObject::invokeMethod(application, change, Qt::QueuedConnection);
    }
}

}  // namespace

OperationProgressIndicator::~OperationProgressIndicator() {
    // A task still open when the indicator goes gives its cursor back.
    while (mOpen > 0) End();
}

void OperationProgressIndicator::Begin(const std::string&, std::uint32_t) {
    ++mOpen;
    // Qt keeps the cursor that was current: the end sets it back.
    OnGuiThread([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
}

void OperationProgressIndicator::End() {
    if (mOpen == 0) return;
    --mOpen;
    OnGuiThread([] { QApplication::restoreOverrideCursor(); });
}

}  // namespace Tarvex
