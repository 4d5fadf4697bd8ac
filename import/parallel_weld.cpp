#include "import/parallel_weld.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <vector>

#include "import/mapped_array.h"

namespace kavelo::import {

namespace {

// Vertex occurrences are numbered o = 3 · facet + corner. Their bits hash with a per-run seed
// (a file cannot aim many vertices at one slot); the hash picks a partition, and each partition
// welds its occurrences in file order on one thread, so the first occurrence of every distinct
// vertex is found exactly as one pass over the file finds it.
std::uint64_t seed() {
  static const std::uint64_t s = [] {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device() ^ 0xD1B54A32D192ED03ull;
  }();
  return s;
}

inline std::uint64_t hashBits64(const bit8* p, std::uint64_t s) {
  std::uint64_t xy;
  nat z;
  std::memcpy(&xy, p, 8);
  std::memcpy(&z, p + 8, 4);
  std::uint64_t h = (xy ^ s) * 0x9E3779B97F4A7C15ull;
  h ^= (std::uint64_t(z) + (s >> 7)) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return h;
}
inline nat hashBits(const bit8* p, std::uint64_t s) { return nat(hashBits64(p, s)); }

struct Occurrences {
  const FacetRecords& r;
  const bit8* vertex(nat o) const { return r.facet(o / 3) + r.vertexAt + 12 * (o % 3); }
};

// Slots of an open-addressing table for about expected keys: a power of two, at most half full.
std::size_t tableSlotsFor(std::size_t expected) {
  std::size_t size = 64;
  while (size < expected * 2) size *= 2;
  return size;
}

// Doubles a table of linear probing: every used slot (firstPlusOne not 0) moves to the first free
// slot from where hashOf(slot) starts it in the new one.
template <class Slot, class HashOf>
void doubleTable(MappedArray<Slot, Backing::Populated>& slots, std::size_t& mask, HashOf hashOf) {
  const std::size_t oldSize = mask + 1;
  MappedArray<Slot, Backing::Populated> bigger(oldSize * 2);
  mask = oldSize * 2 - 1;
  for (std::size_t k = 0; k < oldSize; ++k) {
    const Slot& slot = slots[k];
    if (slot.firstPlusOne == 0) continue;
    std::size_t i = hashOf(slot) & mask;
    while (bigger[i].firstPlusOne != 0) i = (i + 1) & mask;
    bigger[i] = slot;
  }
  slots = std::move(bigger);
}

// One partition's table: open addressing over (vertex bits, first occurrence), the bits kept
// in the slot so that a probe never reaches back into the records. A slot holds the first
// occurrence plus one, so that fresh memory is an empty table without being written.
class FirstOccurrences {
 public:
  // Room for that many slots without mapping again.
  void reserve(std::size_t expected) {
    if (slots_.size() < tableSlotsFor(expected)) slots_.map(tableSlotsFor(expected));
  }
  // Empty, for about expected distinct vertices.
  void reset(std::size_t expected) {
    const std::size_t size = tableSlotsFor(expected);
    if (used_ > 0) std::memset(static_cast<void*>(slots_.data()), 0, (mask_ + 1) * sizeof(Slot));
    if (slots_.size() < size) slots_.map(size);
    mask_ = size - 1;
    used_ = 0;
  }
  // The first occurrence with these bits (three words), or o itself when there is none yet.
  nat find(const nat* key, nat o, nat h) {
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.firstPlusOne == 0) {
        slot = {{key[0], key[1], key[2]}, o + 1};
        if (++used_ * 2 > mask_) grow();
        return o;
      }
      if (slot.bits[0] == key[0] && slot.bits[1] == key[1] && slot.bits[2] == key[2]) return slot.firstPlusOne - 1;
    }
  }

 private:
  struct Slot {
    nat bits[3];
    nat firstPlusOne;
  };

  void grow() {
    doubleTable(slots_, mask_, [](const Slot& slot) {
      return std::size_t(hashBits(reinterpret_cast<const bit8*>(slot.bits), seed()));
    });
  }

  MappedArray<Slot, Backing::Populated> slots_;
  std::size_t mask_ = 0, used_ = 0;
};

inline Vec3f vectorAt(const bit8* p) {
  Vec3f v;
  std::memcpy(&v, p, 12);
  return v;
}

// A range's table: open addressing over (tag, first), eight bytes a slot, half the size of a
// slot that holds the vertex's bits, so that the tables of four threads stay in the caches
// twice as long. The tag is the hash's upper half; a slot whose tag matches is checked against
// the vertex itself, among the range's distinct vertices (written before the next look-up).
class RangeTable {
 public:
  static constexpr nat kEmpty = 0xFFFFFFFFu;

  // Empty, for about expected distinct vertices, which are keys[first].
  void reset(std::size_t expected, const Vec3f* keys) {
    const std::size_t size = tableSlotsFor(expected);
    slots_.map(size);
    mask_ = size - 1;
    used_ = 0;
    keys_ = keys;
  }
  void release() { slots_.release(); }

  void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[h & mask_]); }

  // The first occurrence with these bits, kEmpty when there is none; the table is not changed.
  nat lookup(const nat* key, std::uint64_t h) const {
    const nat tag = nat(h >> 32);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.firstPlusOne == 0) return kEmpty;
      if (slot.tag == tag && same(key, slot.firstPlusOne - 1)) return slot.firstPlusOne - 1;
    }
  }

  // The first occurrence with these bits, or o itself when there is none yet (keys[o] is then
  // to be written before the next call).
  nat find(const nat* key, nat o, std::uint64_t h) {
    const nat tag = nat(h >> 32);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.firstPlusOne == 0) {
        // The table grows before it takes a slot whose vertex is not written yet.
        if ((used_ + 1) * 2 > mask_) {
          grow();
          return find(key, o, h);
        }
        slot = {tag, o + 1};
        ++used_;
        return o;
      }
      if (slot.tag == tag && same(key, slot.firstPlusOne - 1)) return slot.firstPlusOne - 1;
    }
  }

 private:
  struct Slot {
    nat tag;
    nat firstPlusOne;
  };

  bool same(const nat* key, nat first) const {
    nat bits[3];
    std::memcpy(bits, keys_ + first, 12);
    return bits[0] == key[0] && bits[1] == key[1] && bits[2] == key[2];
  }

  void grow() {
    doubleTable(slots_, mask_, [this](const Slot& slot) {
      return std::size_t(hashBits64(reinterpret_cast<const bit8*>(keys_ + slot.firstPlusOne - 1), seed()));
    });
  }

  MappedArray<Slot, Backing::Populated> slots_;
  std::size_t mask_ = 0, used_ = 0;
  const Vec3f* keys_ = nullptr;
};

// Which hashes a set of vertices has, in two bits of one word per hash (about eight bits per
// vertex): "not held" is certain, "may hold" wrong for a few in a hundred. It is small enough to
// stay in a cache where the table it stands for does not.
class SeenFilter {
 public:
  void reset(std::size_t expected) {
    std::size_t words = 64;
    while (words * 8 < expected) words *= 2;
    words_.map(words);
    mask_ = nat(words - 1);
  }
  void release() { words_.release(); }
  void add(nat h) { words_[h & mask_] |= bits(h); }
  bool mayHold(nat h) const { return (words_[h & mask_] & bits(h)) == bits(h); }

 private:
  // Bits of the hash above those that pick the word (for filters of up to 2^20 words; larger
  // ones share some, which makes them only less sure).
  static std::uint64_t bits(nat h) { return std::uint64_t(1) << (h >> 26) | std::uint64_t(1) << (h >> 20 & 63); }
  MappedArray<std::uint64_t, Backing::Populated> words_;
  nat mask_ = 0;
};

// On a few threads every thread welds one range of whole facets on its own, its vertices
// numbered in order of first appearance in the range; then a vertex that an earlier range met
// takes the number it has there, and the others are numbered after every earlier range's own.
// Each occurrence is looked up once, as on one thread; only each range's distinct vertices are
// looked up again, in the tables of the ranges before it.
constexpr std::size_t kMostRangeThreads = 4;
constexpr nat kAhead = 8;

bool weldInRanges(WorkPool& pool, const FacetRecords& records, TriMesh& mesh) {
  const std::uint64_t s = seed();
  const std::size_t ranges = std::min<std::size_t>(pool.threads(), records.count / 4096 + 1);
  auto facetBegin = [&](std::size_t k) { return nat(std::uint64_t(records.count) * k / ranges); };
  constexpr bit8 kNew = 0xFF;  // met in no earlier range
  struct Range {
    RangeTable table;
    SeenFilter seen;                // the hashes of its distinct vertices, for the later ranges
    DynArray<Vec3f> vertices;       // distinct, in order of first appearance in the range
    std::unique_ptr<nat[]> number;  // each one's number in the mesh
    std::unique_ptr<bit8[]> met;    // the earliest range that met it before, or kNew
  };
  // The heap memory is taken here rather than on the workers: memory freed on a worker's own
  // heap stays there, out of reach of the recording that follows. (The tables and filters are
  // mapped, on the workers, each thread faulting in its own.)
  std::vector<Range> part(ranges);
  auto expectedIn = [&](std::size_t k) { return std::size_t(facetBegin(k + 1) - facetBegin(k)) / 2 + 16; };
  for (std::size_t k = 0; k < ranges; ++k) {
    // Room for every corner to be new: only what is written is ever faulted in, and nothing
    // grows and moves.
    part[k].vertices.reset(3 * (facetBegin(k + 1) - facetBegin(k)));
  }
  mesh.facets.reset(records.count);
  TriFacet* facets = mesh.facets.data();
  pool.run(ranges, [&](std::size_t k) {
    Range& r = part[k];
    const nat first = facetBegin(k), end = facetBegin(k + 1);
    r.table.reset(expectedIn(k), r.vertices.data());  // about a closed mesh's share
    if (k + 1 < ranges) r.seen.reset(expectedIn(k));
    // The slots of the facets kAhead on are asked for while this one is looked up: a vertex's
    // first look-up misses the cache, and the misses overlap instead of queueing.
    std::uint64_t hashes[kAhead][3];
    auto hashAhead = [&](nat f) {
      const bit8* v = records.facet(f) + records.vertexAt;
      std::uint64_t* h = hashes[f % kAhead];
      for (nat c = 0; c < 3; ++c) {
        h[c] = hashBits64(v + 12 * c, s);
        r.table.prefetch(h[c]);
      }
    };
    for (nat f = first; f < end && f < first + kAhead; ++f) hashAhead(f);
    nat distinct = 0;
    for (nat f = first; f < end; ++f) {
      const bit8* record = records.facet(f);
      nat corner[3];
      const std::uint64_t* h = hashes[f % kAhead];
      for (nat c = 0; c < 3; ++c) {
        const bit8* p = record + records.vertexAt + 12 * c;
        nat key[3];
        std::memcpy(key, p, 12);
        corner[c] = r.table.find(key, distinct, h[c]);
        if (corner[c] == distinct) {
          r.vertices[distinct++] = vectorAt(p);
          if (k + 1 < ranges) r.seen.add(nat(h[c]));
        }
      }
      if (f + kAhead < end) hashAhead(f + kAhead);
      facets[f] = {corner[0], corner[1], corner[2], vectorAt(record + records.normalAt)};
    }
    r.vertices.truncate(distinct);
  });
  if (ranges == 1) {
    // One range: its numbers are the mesh's.
    mesh.vertices.swap(part[0].vertices);
    return true;
  }

  // The passes over the ranges' vertices go in pieces, several per range, so that every thread
  // has a share of the later ranges' work.
  const std::size_t pieces = ranges;
  auto pieceBegin = [&](std::size_t k, std::size_t piece) {
    return nat(std::uint64_t(part[k].vertices.size()) * piece / pieces);
  };
  for (Range& r : part) {
    r.number = std::make_unique_for_overwrite<nat[]>(r.vertices.size());
    r.met = std::make_unique_for_overwrite<bit8[]>(r.vertices.size());
  }
  // Which vertices an earlier range met, and how many each piece has of its own.
  std::vector<nat> own(ranges * pieces + 1, 0);
  pool.run(ranges * pieces, [&](std::size_t t) {
    const std::size_t k = t / pieces;
    Range& r = part[k];
    nat n = 0;
    const nat begin = pieceBegin(k, t % pieces), end = pieceBegin(k, t % pieces + 1);
    // Only the tables whose filter may hold the vertex are looked in: in a mesh whose facets
    // lie near the ones before, most vertices of a range are met in no other.
    std::uint64_t hashes[kAhead];
    unsigned maybe[kAhead];  // bit j: range j may have met it
    auto hashAhead = [&](nat i) {
      const std::uint64_t h = hashBits64(reinterpret_cast<const bit8*>(&r.vertices[i]), s);
      unsigned m = 0;
      for (std::size_t j = 0; j < k; ++j)
        if (part[j].seen.mayHold(nat(h))) {
          m |= 1u << j;
          part[j].table.prefetch(h);
        }
      hashes[i % kAhead] = h;
      maybe[i % kAhead] = m;
    };
    for (nat i = begin; i < end && i < begin + kAhead; ++i) hashAhead(i);
    for (nat i = begin; i < end; ++i) {
      bit8 met = kNew;
      nat key[3];
      std::memcpy(key, &r.vertices[i], 12);
      const std::uint64_t h = hashes[i % kAhead];
      const unsigned m = maybe[i % kAhead];
      if (i + kAhead < end) hashAhead(i + kAhead);
      for (std::size_t j = 0; j < k && met == kNew; ++j) {
        if (!(m >> j & 1)) continue;
        const nat there = part[j].table.lookup(key, h);
        if (there == RangeTable::kEmpty) continue;
        met = bit8(j);
        r.number[i] = there;
      }
      r.met[i] = met;
      n += met == kNew;
    }
    own[t + 1] = n;
  });
  for (Range& r : part) {
    r.table.release();
    r.seen.release();
  }
  for (std::size_t t = 0; t < ranges * pieces; ++t) own[t + 1] += own[t];

  // A range's own vertices are numbered after those of the pieces before.
  mesh.vertices.reset(own[ranges * pieces]);
  Vec3f* vertices = mesh.vertices.data();
  pool.run(ranges * pieces, [&](std::size_t t) {
    const std::size_t k = t / pieces;
    Range& r = part[k];
    nat number = own[t];
    for (nat i = pieceBegin(k, t % pieces), end = pieceBegin(k, t % pieces + 1); i < end; ++i) {
      if (r.met[i] != kNew) continue;
      vertices[number] = r.vertices[i];
      r.number[i] = number++;
    }
  });
  // The others take the number of their range's own, given out above.
  pool.run(ranges * pieces, [&](std::size_t t) {
    const std::size_t k = t / pieces;
    Range& r = part[k];
    for (nat i = pieceBegin(k, t % pieces), end = pieceBegin(k, t % pieces + 1); i < end; ++i)
      if (r.met[i] != kNew) r.number[i] = part[r.met[i]].number[r.number[i]];
  });
  // Facets of every range but the first (whose numbers are the mesh's) into the mesh's numbers.
  pool.run((ranges - 1) * pieces, [&](std::size_t t) {
    const std::size_t k = 1 + t / pieces, piece = t % pieces;
    const nat first = facetBegin(k), n = facetBegin(k + 1) - first;
    const nat* number = part[k].number.get();
    for (nat f = first + nat(std::uint64_t(n) * piece / pieces),
             end = first + nat(std::uint64_t(n) * (piece + 1) / pieces);
         f < end; ++f) {
      TriFacet& facet = facets[f];
      facet.i0 = number[facet.i0];
      facet.i1 = number[facet.i1];
      facet.i2 = number[facet.i2];
    }
  });
  return true;
}

}  // namespace

bool weldInParallel(WorkPool& pool, const FacetRecords& records, TriMesh& mesh) {
  if (std::uint64_t(records.count) * 3 >= (std::uint64_t(1) << 31)) return false;
  if (pool.threads() <= kMostRangeThreads) return weldInRanges(pool, records, mesh);
  const nat total = records.count * 3;
  const Occurrences occ{records};
  const std::uint64_t s = seed();
  // Many small partitions, so that each one's table stays in the cache of the thread at it.
  constexpr std::size_t parts = 256;
  auto partOf = [](nat h) { return std::size_t(h >> 24); };

  // Ranges of whole facets, a few per thread so that uneven ones even out.
  const std::size_t ranges =
      std::max<std::size_t>(1, std::min<std::size_t>(pool.threads() * 4, records.count / 4096 + 1));
  auto rangeBegin = [&](std::size_t k) { return nat(std::uint64_t(records.count) * k / ranges) * 3; };

  // Occurrences grouped by partition, in file order within each: every range counts its own
  // per partition, and the counts give each range its place in every group.
  std::unique_ptr<bit8[]> part(new bit8[total ? total : 1]);
  std::vector<nat> cursor(ranges * parts, 0);
  pool.run(ranges, [&](std::size_t k) {
    nat* count = &cursor[k * parts];
    for (nat o = rangeBegin(k), end = rangeBegin(k + 1); o < end; ++o) {
      const std::size_t p = partOf(hashBits(occ.vertex(o), s));
      part[o] = bit8(p);
      ++count[p];
    }
  });
  std::vector<nat> groupBegin(parts + 1, 0);
  {
    nat at = 0;
    for (std::size_t p = 0; p < parts; ++p) {
      groupBegin[p] = at;
      for (std::size_t k = 0; k < ranges; ++k) {
        const nat n = cursor[k * parts + p];
        cursor[k * parts + p] = at;
        at += n;
      }
    }
    groupBegin[parts] = at;
  }
  // Each occurrence's bits travel with it into its group, so that a partition reads its own
  // entries one after the other instead of picking them out of all the records; the occurrence
  // number becomes that of its first occurrence.
  struct Entry {
    nat bits[3];
    nat first;
  };
  MappedArray<Entry, Backing::Large> grouped(total ? total : 1);
  auto walk = [&](std::size_t k, auto&& visit) {
    std::vector<nat> at(cursor.begin() + std::ptrdiff_t(k * parts), cursor.begin() + std::ptrdiff_t((k + 1) * parts));
    for (nat o = rangeBegin(k), end = rangeBegin(k + 1); o < end; ++o) visit(o, grouped[at[part[o]]++]);
  };
  pool.run(ranges, [&](std::size_t k) {
    walk(k, [&](nat o, Entry& e) {
      std::memcpy(e.bits, occ.vertex(o), 12);
      e.first = o;
    });
  });

  // Every partition is a task of its own, welded in file order with a table taken from a few
  // that are reused (no more than threads run at once), so that a thread held up elsewhere on a
  // loaded machine leaves its partitions to the others. The tables' memory is taken here rather
  // than on the workers: memory freed on a worker's own heap stays there, out of reach of the
  // recording that follows.
  const std::size_t lanes = std::min<std::size_t>(pool.threads(), parts);
  auto expectedIn = [&](std::size_t p) { return std::size_t(groupBegin[p + 1] - groupBegin[p]) / 6 + 16; };
  std::size_t most = 0;
  for (std::size_t p = 0; p < parts; ++p) most = std::max(most, expectedIn(p));
  std::vector<FirstOccurrences> tables(lanes);
  std::vector<FirstOccurrences*> idle;
  idle.reserve(lanes);
  for (FirstOccurrences& t : tables) {
    t.reserve(most);
    idle.push_back(&t);
  }
  std::mutex idleLock;
  pool.run(parts, [&](std::size_t p) {
    FirstOccurrences* table;
    {
      std::lock_guard<std::mutex> hold(idleLock);
      table = idle.back();
      idle.pop_back();
    }
    table->reset(expectedIn(p));
    for (nat i = groupBegin[p], end = groupBegin[p + 1]; i < end; ++i) {
      Entry& e = grouped[i];
      e.first = table->find(e.bits, e.first, hashBits(reinterpret_cast<const bit8*>(e.bits), s));
    }
    std::lock_guard<std::mutex> hold(idleLock);
    idle.push_back(table);
  });

  tables.clear();

  // Back into file order, in the facets' corners: a later occurrence holds its first one's
  // number with the top bit set, a first occurrence anything else. Each range counts its firsts.
  mesh.facets.reset(records.count);
  TriFacet* facets = mesh.facets.data();
  auto corner = [&](nat o) -> nat& {
    TriFacet& f = facets[o / 3];
    return o % 3 == 0 ? f.i0 : o % 3 == 1 ? f.i1 : f.i2;
  };
  constexpr nat kLater = 0x80000000u;  // occurrence numbers stay below 2^31
  std::vector<nat> news(ranges + 1, 0);
  pool.run(ranges, [&](std::size_t k) {
    nat n = 0;
    walk(k, [&](nat o, const Entry& e) {
      if (e.first == o) {
        corner(o) = 0;
        ++n;
      } else {
        corner(o) = e.first | kLater;
      }
    });
    news[k + 1] = n;
  });
  grouped.release();
  part.reset();
  for (std::size_t k = 0; k < ranges; ++k) news[k + 1] += news[k];

  // Distinct vertices numbered in order of first appearance.
  mesh.vertices.reset(news[ranges]);
  Vec3f* vertices = mesh.vertices.data();
  pool.run(ranges, [&](std::size_t k) {
    nat number = news[k];
    for (nat o = rangeBegin(k), end = rangeBegin(k + 1); o < end; ++o) {
      if (o % 3 == 0) facets[o / 3].normal = vectorAt(records.facet(o / 3) + records.normalAt);
      nat& c = corner(o);
      if (c & kLater) continue;
      vertices[number] = vectorAt(occ.vertex(o));
      c = number++;
    }
  });
  // A later occurrence takes the number of its first one, given out above.
  pool.run(ranges, [&](std::size_t k) {
    for (nat o = rangeBegin(k), end = rangeBegin(k + 1); o < end; ++o) {
      nat& c = corner(o);
      if (c & kLater) c = corner(c & ~kLater);
    }
  });
  return true;
}

}  // namespace kavelo::import
