// Helpers for the import tests: a target that logs the calls a program makes, and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/graphic_interface.h"
#include "import/mesh_import.h"
#include "support/test_support.h"

namespace kavelo::test {

inline void argText(std::ostringstream& s, bool& first, float v) {
  s << (first ? "" : ", ");
  first = false;
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", double(v));
  s << b;
}
// The position play hands to label and yieldAt is not part of the program.
inline void argText(std::ostringstream&, bool&, const nat*) {}
template <class T>
inline void argText(std::ostringstream& s, bool& first, T v) {
  s << (first ? "" : ", ") << v;
  first = false;
}

// What a program played: every call as text ("normal3f(0, 0, 1)") when kept, and a count per
// operation.
struct Calls {
  std::vector<std::string> calls;
  std::map<std::string, long> counts;
  long count(const std::string& name) const {
    auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
  }
};

class CallLog final : public GraphicInterface {
 public:
  CallLog(Calls& out, bool keepCalls) : out_(out), keep_(keepCalls) {}

#define KV_LOG_ARG(kind, name) argText(kvText_, kvFirst_, name);
#define X(name, opcode, form, result, ...)                                  \
  KV_RESULT_##result name(KV_LIST(KV_PARAM, __VA_ARGS__)) override {        \
    ++out_.counts[#name];                                                   \
    if (keep_) {                                                            \
      std::ostringstream kvText_;                                           \
      bool kvFirst_ = true;                                                 \
      (void)kvFirst_;                                                       \
      KV_MAP(KV_LOG_ARG, __VA_ARGS__)                                       \
      out_.calls.push_back(std::string(#name) + "(" + kvText_.str() + ")"); \
    }                                                                       \
    KV_WRITER_RETURN_##result                                               \
  }
  KAVELO_OPERATIONS(X)
#undef X
#undef KV_LOG_ARG

 private:
  Calls& out_;
  bool keep_;
};

inline Calls played(GraphicInterface& program, bool keepCalls = true) {
  Calls calls;
  CallLog log(calls, keepCalls);
  program.play(log);
  return calls;
}

inline void writeText(const std::string& path, const std::string& text) {
  writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The lighting frame both importers end with, from endList on (the fit transform of an OBJ
// import goes after pushMatrix).
inline std::vector<std::string> lightingFrame(const std::vector<std::string>& fit = {}) {
  std::vector<std::string> f = {"endList()",
                                "label()",
                                "clearColorBuffer()",
                                "clearDepthBuffer()",
                                "enableNormalize()",
                                "enableDepthTest()",
                                "lightAmbient(1, 0.5, 0.5, 0.5, 1)",
                                "lightDiffuse(1, 0.850000024, 0.850000024, 0.850000024, 1)",
                                "lightSpecular(1, 1, 1, 1, 1)",
                                "enableLight(1)",
                                "enableLighting()",
                                "pushMatrix()"};
  f.insert(f.end(), fit.begin(), fit.end());
  f.push_back("callList(1)");
  f.push_back("popMatrix()");
  return f;
}

// A mesh file of tests/data/meshes; a missing one fails the test that asked for it.
inline std::string meshFixture(const std::string& name) {
  const std::string path = std::string(KAVELO_MESH_FIXTURES) + "/" + name;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    ADD_FAILURE() << "missing fixture " << path;
  }
  return path;
}

}  // namespace kavelo::test
