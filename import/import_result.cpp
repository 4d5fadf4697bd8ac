/*
 * Stamps a reader's failure with the Malformed kind and the file's path, leaving program null.
 */
#include "import/import_result.h"

ImportResult failedImport(kavelo::Failure failure, const std::string& path) {
  if (failure.text.empty()) failure.text = "the file cannot be read";
  failure.kind = kavelo::FailureKind::Malformed;
  failure.file = path;
  ImportResult r;
  r.failure = std::move(failure);
  return r;
}
