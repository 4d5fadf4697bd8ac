// Writes every operation called on it as C++ source: one function, gra_function, that replays
// the program's OpenGL and GLU calls and its virtual machine when compiled into a host program.
//
// The statements go to the file as they come; the data arrays (textures and register arrays)
// are collected in memory and appended after the function when the writer closes. The file is
// written under a temporary name beside the target and renamed over it only when everything was
// written, so a failed export leaves no half-written file and never destroys an existing one.
//
// The compact form writes the same function, except that every run of vertex-data calls with
// literal values becomes a data array and a short loop (export/vertex_runs.h), so exports of
// large meshes compile in a time and memory that grow with the data, not with the statements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/graphic_interface.h"
#include "core/operation_info.h"
#include "core/replacing_file.h"
#include "export/cpp_form.h"
#include "streams/suite_write_file.h"

namespace kavelo {
class VertexRun;
}

class CppWriter final : public GraphicInterface {
 public:
  // Creates the file and writes the prologue.
  explicit CppWriter(const std::string& path, kavelo::CppForm form = kavelo::CppForm::Exact);
  ~CppWriter() override;  // abandons the export unless close() was called

  // Writes the epilogue and the data section and completes the file. None when it is in place;
  // otherwise why not (CannotWrite, naming the file), and nothing at the target changed.
  std::optional<kavelo::Failure> close();
  // Drops the export: the temporary file goes and the target is left as it was.
  void abandon();
  bool failed() const { return failed_ || file_.failed(); }

#define X(name, opcode, form, result, ...) KV_RESULT_##result name(KV_LIST(KV_PARAM, __VA_ARGS__)) override;
  KAVELO_OPERATIONS(X)
#undef X

  // Append one data array to the data section: "int intArrN[count] = {...};" with a line break
  // after every twentieth value, "float floatArrN[count] = {...};" with one after every tenth.
  // A count of 0 gives an array of one zero, so the text still compiles.
  void writeIntArray(std::int32_t number, nat count, const std::int32_t* words);
  void writeFloatArray(std::int32_t number, nat count, const float* values);

  // One placeholder value of a statement text: "%d", "%+.9e" or "%s".
  struct TextArg {
    enum Kind : std::uint8_t { Int, Float, Name } kind;
    std::int32_t i = 0;
    double f = 0;
    const char* s = nullptr;
  };

 private:
  template <int K, kavelo::OperandKind... Kinds, class... A>
  void write(A... operands);
  template <int K, class... A>
  void special(A... operands);

  // Writes format with its placeholders filled from args in order.
  void emit(const char* format, const TextArg* args, std::size_t count);
  void emit(const char* format, std::initializer_list<TextArg> args = {}) { emit(format, args.begin(), args.size()); }
  void emitText(const std::string& text);
  void addToRun(int kind, const float* values);
  void finishRun();
  void room(std::size_t n);
  void flushBuffer();
  void writeAll(const void* bytes, std::size_t n);
  void fail(const std::string& what, int error);
  static void raise(nat& count, std::uint64_t needed);
  void textureArray(const bit8* bytes, std::size_t size);
  template <class Word>
  void intArray(std::int32_t number, nat count, Word word);

  nat labelCount = 0;
  nat intRegisterCount = 0;
  nat floatRegisterCount = 0;
  std::int32_t intArrayCount = 0;
  std::int32_t floatArrayCount = 0;
  Suite<bit8> dataText{16};
  std::unique_ptr<SuiteWriteFile> dataWriter;
  std::int32_t vertexArrayCount = 0;

  // The compact form: the open run of vertex-data calls, and whether its primitive's glEnd
  // waits (it becomes part of the run when a glBegin follows).
  std::unique_ptr<kavelo::VertexRun> run_;
  bool pendingEnd_ = false;

  kavelo::ReplacingFile file_;
  bool failed_ = false, closed_ = false;  // failures of the export itself; the file keeps its own
  std::string error_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};
