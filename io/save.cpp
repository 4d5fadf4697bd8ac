/*
 * Saves a program as C++ source or as a .gra file, by playing it into a writer chosen by format.
 * writeWhole closes the writer only when the pass ended well and no cancel was asked for;
 * otherwise it gives the output up. A recorded program may skip the pass and hand its words
 * straight to the .gra writer.
 */
#include <new>

#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "export/cpp_writer.h"
#include "io/document.h"

namespace kavelo::io {
namespace {

// One pass of program into writer; the writer's file is committed only after a whole pass.
template <class Writer, class Abandon>
std::optional<Failure> writeWhole(GraphicInterface& program, Writer& writer, Abandon abandon, const std::string& path,
                                  const std::string& sourceName, const std::atomic<bool>* cancelled) {
  const PassOutcome outcome = program.playPass(writer);
  if (!outcome.ok()) {
    abandon();
    return Failure{FailureKind::Stopped, describePassStop(program, outcome) + "; nothing written", sourceName, {}, {}};
  }
  // The flag is read here once, between the pass and close, so a cancel set later no longer stops
  // the save. A null pointer means there is nothing to check.
  if (cancelled && cancelled->load()) {
    abandon();
    return Failure{FailureKind::Cancelled, "cancelled; nothing written", path, {}, {}};
  }
  return writer.close();
}

}  // namespace

// A known extension is not enough: a format whose entry is not writable gives nullopt too.
std::optional<FileFormat> saveFormatOf(const std::string& path) {
  const auto format = formatByExtension(path);
  if (format && formatEntry(*format).writable) return format;
  return std::nullopt;
}

std::optional<Failure> save(GraphicInterface& program, const std::string& path, FileFormat format,
                            const std::string& sourceName, CppForm cppForm, const std::atomic<bool>* cancelled) {
  try {
    if (format == FileFormat::Cpp) {
      CppWriter writer(path, cppForm);
      return writeWhole(
          program, writer, [&] { writer.abandon(); }, path, sourceName, cancelled);
    }
    if (format == FileFormat::Gra) {
      GraWriter writer(path, kHeaderText);
      // A recorded program without payloads holds its words as the file holds them.
      if (auto* recorded = dynamic_cast<GraRecorder*>(&program); recorded && writer.writeWordsOf(*recorded)) {
        if (cancelled && cancelled->load()) {
          writer.discard();
          return Failure{FailureKind::Cancelled, "cancelled; nothing written", path, {}, {}};
        }
        return writer.close();
      }
      // Also reached when writeWordsOf returned false. The pass then plays into the same writer,
      // so a refusal there must leave no words behind.
      return writeWhole(
          program, writer, [&] { writer.discard(); }, path, sourceName, cancelled);
    }
  } catch (const std::bad_alloc&) {
    return noMemory(path, "save the file");
  }
  return Failure{FailureKind::UnknownFormat,
                 std::string("cannot write ") + formatEntry(format).name + " (the name must end in .gra or .cpp)",
                 path,
                 {},
                 {}};
}

}  // namespace kavelo::io
