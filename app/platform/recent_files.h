// The most-recently-used file list, kept in the per-user settings: newest first, no duplicates,
// at most the given number of entries.
#pragma once

#include <QSettings>
#include <QStringList>

namespace kavelo::platform {

class RecentFileList {
 public:
  RecentFileList(QSettings& settings, int size);

  const QStringList& entries() const { return entries_; }
  int size() const { return size_; }
  // Puts the path first (moving it when present) and stores the list.
  void add(const QString& path);
  void remove(int index);

 private:
  void load();
  void store();

  QSettings& settings_;
  int size_;
  QStringList entries_;
};

}  // namespace kavelo::platform
