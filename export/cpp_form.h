// The two forms of the C++ export: every instruction as its own statement, or vertex data as
// arrays and loops.
#pragma once

namespace kavelo {

enum class CppForm {
  Exact,    // one statement per instruction
  Compact,  // runs of vertex-data calls as data arrays replayed by loops
};

}  // namespace kavelo
