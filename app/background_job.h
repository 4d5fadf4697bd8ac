// Work that may take long (imports, saves, exports) runs on a thread of its own while the window
// keeps painting. After a short delay a window-modal progress dialog shows the fraction done
// and a Cancel button; Cancel tells the work and waits for it to end, so that it leaves no file
// and no half-built scene behind.
#pragma once

#include <QString>
#include <atomic>
#include <functional>

class QProgressDialog;

namespace kavelo::app {

// What the work sees: where to report its progress and whether the user cancelled.
struct JobControl {
  std::atomic<int> permille{0};
  std::atomic<bool> cancelled{false};
  void report(double fraction);
};

// Runs work(control) on a worker thread and returns when it has ended, keeping the events
// flowing meanwhile (user input goes only to the dialog). True unless the user cancelled. The
// work must not touch widgets or show messages; the caller does that with what it produced.
bool runInBackground(const QString& label, const QString& objectName,
                     const std::function<void(JobControl& control)>& work);

// How long a job runs before its progress dialog appears, in milliseconds.
inline constexpr int kProgressDelay = 500;

// For tests: called with each job's dialog before the work starts (the dialog is shown at once
// while a hook is installed).
using JobHook = std::function<void(QProgressDialog& dialog)>;
void setJobHook(JobHook hook);

}  // namespace kavelo::app
