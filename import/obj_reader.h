// The Wavefront OBJ reader: positions (v), normals (vn) and faces (f) go to an IObjSink; every
// other statement is skipped.
#pragma once

#include "core/limits.h"

#include "core/failure.h"
#include "import/read_report.h"
#include "streams/streams.h"

class IObjSink {
 public:
  virtual ~IObjSink() = default;
  virtual void addVertex(float x, float y, float z) = 0;
  virtual void addNormal(float x, float y, float z) = 0;
  // count 1-based vertex indexes, and as many normal indexes or null.
  virtual void addFace(nat count, const nat* vertexIndexes, const nat* normalIndexes) = 0;
  // A sink that has rejected a face stops the reader there.
  virtual bool hasFailed() const { return false; }
};

// A face may have at most this many vertices.
using kavelo::kMaxFaceVertices;

// True when the text was read to its end. Faces take the forms v, v/t, v/t/n and v//n, with
// positive indexes or negative ones counting back from the latest vertex or normal; a backslash
// at the end of a line joins the next line to it; a face ends at its own line end. A file that
// starts with a UTF-16 byte-order mark fails; a UTF-8 one is skipped.
bool readObj(IReadFile& file, IObjSink& sink, kavelo::Failure* failure = nullptr,
             const ReadProgress* progress = nullptr);

namespace kavelo::import {
struct ObjPiece;
}

// One piece of a file, whole lines that no backslash joins to the next piece, read as readObj
// reads them into piece, except that relative indexes stay relative to the piece
// (kPieceRelative) for a caller who knows the counts before it. fileStart: the piece begins
// the file (a byte-order mark may stand there). False on anything readObj would fail on
// within the piece, on an index of 0 or of 2^31 or more, and on a NUL byte; the caller then
// reads the file with readObj. Ranges that depend on what precedes the piece are the caller's
// to check (ObjPiece::verticesBefore, normalsBefore). The piece must be clear, its lists given
// room for the text (ObjPiece::verticesFor and the like). data[size] must be a line feed, and 15
// more bytes after it readable: the reader stops at line ends without testing for the end of
// the data.
constexpr std::size_t kObjPiecePadding = 16;
bool readObjPiece(const bit8* data, std::size_t size, bool fileStart, kavelo::import::ObjPiece& piece);
