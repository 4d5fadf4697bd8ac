// STL parsers, ASCII and binary. They report what they read to an IStlSink and build nothing
// themselves.
//
// A sink sees beginSolid, addFacet with indexes 0 … facetCount − 1, then endSolid; an ASCII
// file repeats this once per solid that holds facets.
#pragma once

#include <cstdint>

#include "core/failure.h"
#include "import/read_report.h"
#include "streams/streams.h"
#include "import/tri_mesh.h"

class IStlSink {
 public:
  virtual void beginSolid(std::int32_t nameLength, const bit8* name, nat facetCount) = 0;
  virtual void addFacet(nat index, const Vec3f& normal, const Vec3f& v1, const Vec3f& v2, const Vec3f& v3) = 0;
  virtual void endSolid() = 0;

 protected:
  // Sinks live on the stack of the routine that runs the parser; nobody deletes one through
  // this interface.
  ~IStlSink() = default;
};

// The ASCII form: "solid NAME", facets, "endsolid" … , any number of solids. Each solid is read
// whole before the sink hears of it, so the sink learns the exact facet count first and is not
// called for a solid that fails. A solid without facets is skipped; a file without any facet is
// not an ASCII STL.
bool readAsciiStl(IReadSeekFile& file, IStlSink& sink, kavelo::Failure* failure = nullptr,
                  const ReadProgress* progress = nullptr);

// The binary form: an 80-byte header, a facet count N and N records of 50 bytes. A count that
// the stream cannot hold fails before the sink is called.
bool readBinaryStl(IReadFile& file, IStlSink& sink, kavelo::Failure* failure = nullptr,
                   const ReadProgress* progress = nullptr);
