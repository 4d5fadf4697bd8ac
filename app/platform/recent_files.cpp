/*
 * Holds the list in memory and writes it out whole after an add or a valid remove, so settings and
 * memory agree.
 */
#include "app/platform/recent_files.h"

#include <QFileInfo>

namespace kavelo::platform {
namespace {
const QString kSection = QStringLiteral("Recent File List");
QString key(int i) { return QStringLiteral("%1/File%2").arg(kSection).arg(i + 1); }

// Makes the path of an existing file absolute, so that one file isn't listed under both a relative
// and a full path.
QString canonical(const QString& path) {
  const QFileInfo info(path);
  return info.exists() ? info.absoluteFilePath() : path;
}
}  // namespace

RecentFileList::RecentFileList(QSettings& settings, int size) : settings_(settings), size_(size) { load(); }

void RecentFileList::load() {
  entries_.clear();
  for (int i = 0; i < size_; ++i) {
    const QString path = settings_.value(key(i)).toString();
    // Gaps close up: stored File1 and File3 become entries 0 and 1.
    if (!path.isEmpty() && !entries_.contains(path)) entries_ << path;
  }
}

void RecentFileList::store() {
  // Without this, going from four entries to three would leave the old File4 behind.
  settings_.remove(kSection);
  for (int i = 0; i < int(entries_.size()); ++i) settings_.setValue(key(i), entries_[i]);
  settings_.sync();
}

void RecentFileList::add(const QString& path) {
  const QString entry = canonical(path);
  entries_.removeAll(entry);
  entries_.prepend(entry);
  while (entries_.size() > size_) entries_.removeLast();
  store();
}

void RecentFileList::remove(int index) {
  if (index < 0 || index >= entries_.size()) return;
  entries_.removeAt(index);
  store();
}

}  // namespace kavelo::platform
