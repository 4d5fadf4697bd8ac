#include "player/display_list_graph.h"

#include <algorithm>

#include "core/limits.h"

void DisplayListGraph::beginCompile(unsigned int list) {
  compiling_ = Compile{};
  compiling_.list = list;
  const auto known = lists_.find(list);
  if (known != lists_.end()) compiling_.old = &known->second;
  isCompiling_ = true;
}

void DisplayListGraph::setProgramBytes(std::uint64_t bytes) {
  maxBytes_ = kavelo::listCap(kavelo::kMaxListBytes, bytes);
  maxWork_ = kavelo::listCap(kavelo::kMaxListCallBytes, bytes);
}

std::uint64_t DisplayListGraph::executions(unsigned int list) const {
  const auto known = lists_.find(list);
  return known == lists_.end() ? 0 : known->second.executions;
}

std::uint64_t DisplayListGraph::work(unsigned int list) const {
  const auto known = lists_.find(list);
  return known == lists_.end() ? 0 : known->second.work;
}

bool DisplayListGraph::withinCallerLimits(std::uint64_t executions, std::uint64_t work) {
  // Lists that call the one being recompiled run its calls as well; only growth concerns them.
  const List* old = compiling_.old;
  if (!old || old->callers.empty() || (executions <= old->executions && work <= old->work)) return true;
  const Limits& limits = callerLimits();
  if (executions > limits.executions) return false;
  return work <= limits.work || refuseWork();
}

bool DisplayListGraph::admitCall(unsigned int list) {
  if (!isCompiling_ || list == compiling_.list) return false;
  const auto called = lists_.find(list);
  if (called == lists_.end()) return false;
  const List& callee = called->second;
  // Only a list that existed before this compile can be reached, and only from a later list.
  const bool later = compiling_.old && callee.order > compiling_.old->order;
  if (later && reachesCompiling(list)) return false;
  const std::uint64_t executions = compiling_.executions + callee.executions;
  if (executions > kavelo::kMaxListExpansion) return false;
  const std::uint64_t work = compiling_.work + callee.work;
  if (work > maxWork_) return refuseWork();
  if (!withinCallerLimits(executions, work)) return false;
  compiling_.executions = executions;
  compiling_.work = work;
  ++compiling_.calls[list];
  compiling_.callsLater = compiling_.callsLater || later;
  return true;
}

bool DisplayListGraph::admitBytes(std::uint64_t bytes) {
  if (bytes > maxBytes_ || bytes_ + compiling_.bytes > maxBytes_ - bytes) return refuseWork();
  // Within the memory cap, so the sum cannot overflow.
  const std::uint64_t work = compiling_.work + bytes;
  if (work > maxWork_) return refuseWork();
  if (!withinCallerLimits(compiling_.executions, work)) return false;
  compiling_.bytes += bytes;
  compiling_.work = work;
  return true;
}

// A depth-first search down the calls from `from`, among lists that come after the one being
// compiled (no earlier list can reach it). Every list the search finishes without meeting the
// target cannot reach it; every list on the path to the target can: both stay known for the rest
// of the compile, so no list is searched twice.
bool DisplayListGraph::reachesCompiling(unsigned int from) {
  const std::uint64_t floor = compiling_.old->order;
  auto& reaching = compiling_.reaching;
  auto& notReaching = compiling_.notReaching;
  if (reaching.contains(from)) return true;
  if (notReaching.contains(from)) return false;
  struct Frame {
    const List* list;
    unsigned int name;
    std::size_t next;
  };
  std::vector<Frame> path{{&lists_.at(from), from, 0}};
  std::unordered_set<unsigned int> onPath{from};
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next == top.list->calls.size()) {
      notReaching.insert(top.name);
      onPath.erase(top.name);
      path.pop_back();
      continue;
    }
    const unsigned int next = top.list->calls[top.next++].first;
    bool found = next == compiling_.list || reaching.contains(next);
    if (!found) {
      const auto info = lists_.find(next);
      if (info == lists_.end() || info->second.order <= floor || notReaching.contains(next) || onPath.contains(next))
        continue;
      path.push_back({&info->second, next, 0});
      onPath.insert(next);
      continue;
    }
    for (const Frame& f : path) reaching.insert(f.name);
    return true;
  }
  return false;
}

std::vector<std::pair<unsigned int, std::uint64_t>> DisplayListGraph::ancestors(unsigned int list) const {
  std::vector<unsigned int> found{list};
  std::unordered_set<unsigned int> seen{list};
  for (std::size_t k = 0; k < found.size(); ++k)
    for (unsigned int caller : lists_.at(found[k]).callers)
      if (seen.insert(caller).second) found.push_back(caller);
  std::sort(found.begin(), found.end(),
            [this](unsigned int a, unsigned int b) { return lists_.at(a).order < lists_.at(b).order; });
  // Callees come before their callers, so each count is complete when a caller adds it up.
  std::unordered_map<unsigned int, std::uint64_t> paths{{list, 1}};
  std::vector<std::pair<unsigned int, std::uint64_t>> result{{list, 1}};
  for (std::size_t k = 1; k < found.size(); ++k) {
    std::uint64_t count = 0;
    for (const auto& [callee, times] : lists_.at(found[k]).calls) {
      const auto p = paths.find(callee);
      if (p != paths.end()) count = std::min(count + times * p->second, kavelo::kMaxListExpansion + 1);
    }
    paths[found[k]] = count;
    result.emplace_back(found[k], count);
  }
  return result;
}

const DisplayListGraph::Limits& DisplayListGraph::callerLimits() {
  if (!compiling_.limitsKnown) {
    // Each call path from a caller runs the recompiled list once, so its growth multiplies.
    std::uint64_t executionGrowth = kavelo::kMaxListExpansion, workGrowth = maxWork_;
    auto room = [](std::uint64_t used, std::uint64_t cap) { return used >= cap ? 0 : cap - used; };
    for (const auto& [caller, paths] : ancestors(compiling_.list)) {
      if (caller == compiling_.list || paths == 0) continue;
      const List& c = lists_.at(caller);
      executionGrowth = std::min(executionGrowth, room(c.executions, kavelo::kMaxListExpansion) / paths);
      workGrowth = std::min(workGrowth, room(c.work, maxWork_) / paths);
    }
    compiling_.limits = {compiling_.old->executions + executionGrowth, compiling_.old->work + workGrowth};
    compiling_.limitsKnown = true;
  }
  return compiling_.limits;
}

void DisplayListGraph::endCompile(bool exists) {
  if (!isCompiling_) return;
  isCompiling_ = false;
  if (!exists) return;  // OpenGL made no list: the bytes admitted went nowhere
  const unsigned int name = compiling_.list;
  if (compiling_.old) {
    // The callers of the list now run its new calls: their counts move by the same paths.
    const std::uint64_t before = compiling_.old->executions, after = compiling_.executions;
    const std::uint64_t workBefore = compiling_.old->work, workAfter = compiling_.work;
    const bool reorder = compiling_.callsLater;
    if (((before != after || workBefore != workAfter) && !compiling_.old->callers.empty()) || reorder) {
      const auto up = ancestors(name);
      for (const auto& [caller, paths] : up) {
        if (caller == name) continue;
        List& c = lists_.at(caller);
        c.executions = after > before ? std::min(c.executions + (after - before) * paths, kavelo::kMaxListExpansion)
                                      : c.executions - std::min(c.executions - 1, (before - after) * paths);
        c.work = workAfter > workBefore ? std::min(c.work + (workAfter - workBefore) * paths, maxWork_)
                                        : c.work - std::min(c.work, (workBefore - workAfter) * paths);
      }
      // The list now comes after a list it calls: it and every list that reaches it move to the
      // end of the order, keeping their own sequence.
      if (reorder)
        for (const auto& entry : up) lists_.at(entry.first).order = nextOrder_++;
    }
  }
  commit(lists_[name]);
}

void DisplayListGraph::commit(List& list) {
  const unsigned int name = compiling_.list;
  for (const auto& [callee, times] : list.calls) lists_.at(callee).callers.erase(name);
  list.calls.assign(compiling_.calls.begin(), compiling_.calls.end());
  for (const auto& [callee, times] : list.calls) lists_.at(callee).callers.insert(name);
  list.executions = compiling_.executions;
  list.work = compiling_.work;
  bytes_ = bytes_ - list.bytes + compiling_.bytes;
  list.bytes = compiling_.bytes;
  if (!compiling_.old) list.order = nextOrder_++;
}
