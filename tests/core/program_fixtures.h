// Programs from word lists, and a target that records the instructions it receives and answers
// the tests from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/graphic_interface.h"
#include "core/instruction_encoder.h"
#include "core/operation_info.h"

namespace kavelo::test {

// Owns a fixed list of words and hands out positions as pointers into it. The list does not change
// after construction, so the positions hold as long as the object does.
class WordsProgram final : public GraphicInterface {
 public:
  explicit WordsProgram(std::vector<nat> words) : words_(std::move(words)) {}
  Position programStart() override { return words_.data(); }
  Position programEnd() override { return words_.data() + words_.size(); }
  // Not checked against the size: k equal to the number of words gives programEnd(), which must
  // not be read.
  const nat* at(std::size_t k) const { return words_.data() + k; }

 private:
  std::vector<nat> words_;
};

// Records "name" per instruction; ifs, else, whiles and yield answer from their scripts (the
// writing-target answer when a script is empty).
class ScriptedTarget final : public InstructionEncoder {
 public:
  std::vector<std::string> calls;
  // Runs parallel to calls: both recording methods add one entry to each, so operands[k] belongs
  // to calls[k].
  std::vector<std::vector<nat>> operands;
  // Answers are taken from the front. The four ifs share tests and the two whiles share loops, so
  // a script must follow the order in which they are met.
  std::deque<bool> tests, elses, loops, yields;
  Position resume = nullptr;
  std::vector<Position> labels;

  Position resumePosition() override { return resume; }
  bool ifInt(std::int32_t r, std::int32_t c, std::int32_t v) override {
    // The base call is an argument of answer, so it is made whether or not the script has an
    // answer ready.
    return answer(InstructionEncoder::ifInt(r, c, v), tests);
  }
  bool ifIntReg(std::int32_t r, std::int32_t c, std::int32_t o) override {
    return answer(InstructionEncoder::ifIntReg(r, c, o), tests);
  }
  bool ifFloat(std::int32_t r, std::int32_t c, float v) override {
    return answer(InstructionEncoder::ifFloat(r, c, v), tests);
  }
  bool ifFloatReg(std::int32_t r, std::int32_t c, std::int32_t o) override {
    return answer(InstructionEncoder::ifFloatReg(r, c, o), tests);
  }
  bool elseBranch() override { return answer(InstructionEncoder::elseBranch(), elses); }
  bool whileInt(std::int32_t r, std::int32_t c, std::int32_t v) override {
    return answer(InstructionEncoder::whileInt(r, c, v), loops);
  }
  bool whileIntReg(std::int32_t r, std::int32_t c, std::int32_t o) override {
    return answer(InstructionEncoder::whileIntReg(r, c, o), loops);
  }
  void label(Position p) override {
    labels.push_back(p);
    // Moves the resume position to the latest label or yield; it is null until the first one.
    resume = p;
    InstructionEncoder::label(p);
  }
  bool yieldAt(Position p) override {
    labels.push_back(p);
    resume = p;
    return answer(InstructionEncoder::yieldAt(p), yields);
  }
  std::string joined() const {
    std::string s;
    for (const auto& c : calls) s += (s.empty() ? "" : " ") + c;
    return s;
  }

 protected:
  void instruction(const nat* words, nat count) override {
    calls.push_back(kOperations[operationIndexOf(words[0])].name);
    // words[0] is the opcode and count includes it, so the operands are the count - 1 words after
    // it.
    operands.emplace_back(words + 1, words + count);
  }
  void payloadInstruction(const PayloadInstruction& p) override {
    calls.push_back(kOperations[operationIndexOf(p.opcode)].name);
    std::vector<nat> w(p.leading, p.leading + p.leadingCount);
    const auto* b = static_cast<const bit8*>(p.bytes);
    // Each payload byte becomes an entry of its own, not packed four to a word: a 1 by 1 texture
    // gives its two sizes and then three bytes.
    for (std::size_t k = 0; k < p.byteCount; ++k) w.push_back(b[k]);
    operands.push_back(w);
  }

 private:
  // With a script of {true, false}, the first two questions get those answers and the third falls
  // back to the writer's.
  static bool answer(bool writerAnswer, std::deque<bool>& script) {
    if (script.empty()) return writerAnswer;
    bool a = script.front();
    script.pop_front();
    return a;
  }
};

}  // namespace kavelo::test
