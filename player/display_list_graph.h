// DisplayListGraph: what the player knows of the display lists it compiled, so that no compiled
// call can make OpenGL crash, recurse or run for ever, and no program can fill the driver's memory
// with lists. It makes no OpenGL call; GlPlayer asks it before each call it passes on while a list
// may be compiling.
//
// Facts kept per list: the lists it calls (with how often), the lists that call it, the list
// executions one call of it causes, the bytes it holds, the bytes of compiled calls one call of it
// runs (its own and those of the lists it calls, as often as it calls them), and its place in an order in which every
// list comes after every list it calls (so a list can only reach lists before it). With that
// order, a call of a list compiled earlier needs no search; a list seen for the first time can be
// reached by no list at all. Only a recompiled list calling a later one needs a search, and what a
// search learns holds for the rest of that compile. A chain of lists each calling the one before
// therefore costs constant time per list.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/limits.h"

class DisplayListGraph {
 public:
  // A compile of list (not 0) begins; the calls and bytes admitted until endCompile go into it.
  void beginCompile(unsigned int list);
  // The caps grow with the program whose lists these are (its bytes in memory; kavelo::listCap):
  // set before its first pass.
  void setProgramBytes(std::uint64_t bytes);
  // Whether a call of list may be compiled into the list being compiled: the called list exists,
  // does not lead back to the one being compiled, and keeps the executions of one call of any list
  // within kMaxListExpansion and the bytes it runs within maxWork(). An admitted call is counted.
  bool admitCall(unsigned int list);
  // Whether bytes more may go into lists (maxBytes() over all lists) and into the list being
  // compiled (maxWork() for it and every list that calls it); admitted bytes are counted.
  bool admitBytes(std::uint64_t bytes);
  // Whether a call or bytes were refused for maxWork() or maxBytes() since the last time this was
  // asked: what the lists hold is cut short, and the pass is better stopped than shown as whole.
  bool takeWorkRefusal() { return std::exchange(workRefused_, false); }
  // The bytes all lists may hold (kMaxListBytes and the program's part), and the bytes of compiled
  // calls one list call may run (kMaxListCallBytes and the program's part).
  std::uint64_t maxBytes() const { return maxBytes_; }
  std::uint64_t maxWork() const { return maxWork_; }
  // The compile ended; exists tells whether OpenGL now holds the list.
  void endCompile(bool exists);

  bool exists(unsigned int list) const { return lists_.contains(list); }
  // The list executions that one call of list causes (0 for a list that does not exist).
  std::uint64_t executions(unsigned int list) const;
  // The bytes of compiled calls that one call of list runs (0 for a list that does not exist).
  std::uint64_t work(unsigned int list) const;
  // Bytes that all lists hold, as estimated from what was admitted into them.
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t compilingBytes() const { return compiling_.bytes; }

 private:
  struct List {
    std::vector<std::pair<unsigned int, std::uint32_t>> calls;  // list called, times
    std::unordered_set<unsigned int> callers;
    std::uint64_t executions = 1;
    std::uint64_t work = 0;
    std::uint64_t order = 0;
    std::uint64_t bytes = 0;
  };
  // The lists that reach list (list included), each with the number of call paths from it to
  // list, in the graph order (list first).
  std::vector<std::pair<unsigned int, std::uint64_t>> ancestors(unsigned int list) const;
  // Whether from (which comes after the list being compiled) reaches the list being compiled.
  bool reachesCompiling(unsigned int from);
  // How far the executions and the work of the list being recompiled may grow before a list that
  // calls it would pass kMaxListExpansion or maxWork().
  struct Limits {
    std::uint64_t executions = 0, work = 0;
  };
  const Limits& callerLimits();
  // Whether the list being compiled, with executions and work, stays within what its callers allow.
  bool withinCallerLimits(std::uint64_t executions, std::uint64_t work);
  bool refuseWork() {
    workRefused_ = true;
    return false;
  }
  void commit(List& list);

  std::unordered_map<unsigned int, List> lists_;
  std::uint64_t nextOrder_ = 1;
  std::uint64_t bytes_ = 0;
  std::uint64_t maxBytes_ = kavelo::kMaxListBytes, maxWork_ = kavelo::kMaxListCallBytes;

  struct Compile {
    unsigned int list = 0;
    const List* old = nullptr;  // the list being recompiled, null for a new one
    std::unordered_map<unsigned int, std::uint32_t> calls;
    std::uint64_t executions = 1;
    std::uint64_t work = 0;
    std::uint64_t bytes = 0;
    bool callsLater = false;  // calls a list that comes after it in the order
    std::unordered_set<unsigned int> reaching, notReaching;
    bool limitsKnown = false;
    Limits limits;
  } compiling_;
  bool isCompiling_ = false;
  bool workRefused_ = false;
};
