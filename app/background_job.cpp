/*
 * Runs a job on a worker thread while a nested event loop on the calling thread keeps the windows
 * painting. The threads meet in atomics: the job stores permille, the dialog's Cancel sets
 * cancelled, and done ends the wait. Cancelling is only a request, so the call returns when the
 * job itself does.
 */
#include "app/background_job.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "app/platform/dialogs.h"

namespace kavelo::app {
namespace {

JobHook& jobHook() {
  static JobHook hook;
  return hook;
}

}  // namespace

// The product is truncated: 0.5 gives 499 and 1.0 gives 999, one short of the dialog's maximum of
// 1000.
void JobControl::report(double fraction) { permille.store(int(std::clamp(fraction, 0.0, 1.0) * 999)); }

void setJobHook(JobHook hook) { jobHook() = std::move(hook); }

bool runInBackground(const QString& label, const QString& objectName,
                     const std::function<void(JobControl& control)>& work) {
  JobControl control;
  QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, 1000, platform::dialogOwner());
  dialog.setObjectName(objectName);
  dialog.setWindowTitle(QStringLiteral("Kavelo"));
  dialog.setWindowModality(Qt::WindowModal);  // no commands while the work runs
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.setMinimumDuration(std::numeric_limits<int>::max());  // shown by the timer below
  dialog.setValue(0);
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
    control.cancelled.store(true);
    // The dialog stays until the work has ended, so that nothing else starts meanwhile.
    dialog.setLabelText(QStringLiteral("Cancelling..."));
    dialog.setCancelButton(nullptr);
    // QProgressDialog hides itself when cancelled, so it has to be shown again.
    dialog.show();
  });

  QEventLoop loop;
  std::atomic<bool> done{false};
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
    if (!control.cancelled.load()) dialog.setValue(control.permille.load());
    if (done.load()) loop.quit();
  });
  QTimer reveal;
  reveal.setSingleShot(true);
  QObject::connect(&reveal, &QTimer::timeout, &dialog, [&] {
    if (!done.load()) dialog.show();
  });

  if (jobHook()) {
    dialog.show();
    jobHook()(dialog);
  }
  std::thread worker([&] {
    work(control);
    done.store(true);
    // Wakes the loop without waiting for the next 50 ms poll; queued, so that quit runs on the
    // loop's own thread.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  poll.start();
  reveal.start(kProgressDelay);
  while (!done.load()) loop.exec();
  // The worker refers to locals of this function and must end before they are destroyed.
  worker.join();
  poll.stop();
  dialog.hide();
  return !control.cancelled.load();
}

}  // namespace kavelo::app
