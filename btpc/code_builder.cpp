#include "btpc/code_builder.h"

#include <algorithm>
#include <queue>

namespace kavelo::btpc {
namespace {

constexpr int kMaxLength = 12;

// Huffman code lengths of the used symbols (at least two), unlimited.
std::vector<int> huffmanLengths(const std::vector<std::uint32_t>& weights) {
  const int n = int(weights.size());
  std::vector<int> parent(2 * n, -1);
  using Node = std::pair<std::uint64_t, int>;
  std::priority_queue<Node, std::vector<Node>, std::greater<>> heap;
  for (int i = 0; i < n; ++i) heap.push({weights[i], i});
  int next = n;
  while (heap.size() > 1) {
    Node a = heap.top();
    heap.pop();
    Node b = heap.top();
    heap.pop();
    parent[a.second] = parent[b.second] = next;
    heap.push({a.first + b.first, next++});
  }
  std::vector<int> lengths(n, 0);
  for (int i = 0; i < n; ++i)
    for (int j = i; parent[j] >= 0; j = parent[j]) ++lengths[i];
  return lengths;
}

}  // namespace

PrefixCode buildCode(const std::uint32_t frequency[256]) {
  PrefixCode result;
  std::vector<int> used;
  for (int s = 0; s < 256; ++s)
    if (frequency[s]) used.push_back(s);
  if (used.size() < 2) {
    result.counts[0] = 1;
    result.symbols.push_back(std::uint8_t(used.empty() ? 0 : used[0]));
    return result;
  }
  // Most frequent first, so that the shortest lengths go to them.
  std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return frequency[a] > frequency[b]; });
  std::vector<std::uint32_t> weights;
  weights.reserve(used.size());
  for (int s : used) weights.push_back(frequency[s]);
  std::vector<int> lengths = huffmanLengths(weights);

  int maxLength = *std::max_element(lengths.begin(), lengths.end());
  std::vector<int> counts(std::max(maxLength, kMaxLength) + 2, 0);
  for (int l : lengths) ++counts[l];
  // Move codes above 12 bits up the tree, keeping the code complete (as JPEG limits to 16).
  for (int i = maxLength; i > kMaxLength; --i) {
    while (counts[i] > 0) {
      int j = i - 2;
      while (counts[j] == 0) --j;
      counts[i] -= 2;
      counts[i - 1] += 1;
      counts[j + 1] += 2;
      counts[j] -= 1;
    }
  }
  // 256 codes of 8 bits do not fit the 8-bit count: one becomes 7 bits and two 9 bits.
  if (counts[8] == 256) {
    counts[7] = 1;
    counts[8] = 253;
    counts[9] = 2;
  }
  result.longest = 0;
  for (int l = 1; l <= kMaxLength; ++l) {
    result.counts[l] = counts[l];
    if (counts[l]) result.longest = l;
  }
  // Canonical codes in order of length, symbols taken most frequent first.
  unsigned code = 0;
  std::size_t s = 0;
  for (int l = 1; l <= result.longest; ++l) {
    for (int i = 0; i < counts[l]; ++i, ++s, ++code) {
      const int symbol = used[s];
      result.symbols.push_back(std::uint8_t(symbol));
      result.code[symbol] = std::uint16_t(code);
      result.length[symbol] = std::uint8_t(l);
    }
    code <<= 1;
  }
  return result;
}

void writeTable(BitWriter& out, const PrefixCode& code) {
  out.put(unsigned(code.longest), 4);
  for (int l = 1; l <= code.longest; ++l) out.put(unsigned(code.counts[l]), 8);
  for (std::uint8_t s : code.symbols) out.put(s, 8);
}

}  // namespace kavelo::btpc
