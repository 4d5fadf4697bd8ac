#include "import/import_result.h"

std::string ImportResult::failureText() const {
  std::string where;
  if (line > 0)
    where = "line " + std::to_string(line) + ": ";
  else if (facet >= 0)
    where = "facet " + std::to_string(facet) + ": ";
  return where + error;
}

std::string ImportResult::message(const std::string& path) const { return path + ": " + failureText(); }

ImportResult failedImport(const ReadFailure& failure) {
  ImportResult r;
  r.error = failure.reason.empty() ? "the file cannot be read" : failure.reason;
  r.line = failure.line;
  r.facet = failure.facet;
  return r;
}
