/*
 * Runs one import through the chosen library and reduces the outcome to a face count, or -1 on
 * failure, so that callers can treat all the importers alike. The benchmark times importOnce
 * directly and also starts a probe process that calls it once. The importer crosses that process
 * boundary as text: importerName writes it and importerFromName reads it back.
 */
#include "bench/import_runners.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include <assimp/Importer.hpp>

#include "import/mesh_import.h"

namespace kavelo::bench {

namespace {

// The size test comes first, since s.size() - ext.size() would wrap around for a string shorter
// than the ending. Case matters.
bool endsWith(const std::string& s, const char* e) {
  const std::string ext(e);
  return s.size() >= ext.size() && s.compare(s.size() - ext.size(), ext.size(), ext) == 0;
}

}  // namespace

const char* importerName(Importer importer) {
  switch (importer) {
    case Importer::Kavelo: return "kavelo";
    case Importer::KaveloOneThread: return "kavelo-1thread";
    case Importer::Assimp: return "assimp";
    case Importer::TinyObj: return "tinyobj";
  }
  return "?";
}

// Compares against importerName, so the spellings exist in one place, but a new importer must join
// this list too. Without a match, importer is left unchanged.
bool importerFromName(const std::string& name, Importer& importer) {
  for (Importer i : {Importer::Kavelo, Importer::KaveloOneThread, Importer::Assimp, Importer::TinyObj})
    if (name == importerName(i)) {
      importer = i;
      return true;
    }
  return false;
}

std::int64_t importOnce(Importer importer, const std::string& path) {
  switch (importer) {
    case Importer::Kavelo:
    case Importer::KaveloOneThread: {
      // Smooth shading: welding and per-vertex normals, the default of the import.
      const unsigned threads = importer == Importer::Kavelo ? 0 : 1;
      // Any path that doesn't end in .obj is read as STL.
      ImportResult r = endsWith(path, ".obj") ? importObj(path, {}, threads) : importStl(path, false, {}, threads);
      return r.ok() ? std::int64_t(r.faceCount) : -1;
    }
    case Importer::Assimp: {
      Assimp::Importer imp;
      // The same work as Kavelo's smooth import: a weld on positions alone (the file's normals
      // dropped first, or every facet of an STL keeps vertices of its own).
      const aiScene* scene = imp.ReadFile(path, aiProcess_DropNormals | aiProcess_JoinIdenticalVertices);
      if (!scene) return -1;
      std::int64_t faces = 0;
      // A scene may hold several meshes, so their faces are summed. The scene belongs to imp and
      // is freed on return.
      for (unsigned k = 0; k < scene->mNumMeshes; ++k) faces += scene->mMeshes[k]->mNumFaces;
      return faces;
    }
    case Importer::TinyObj: {
      tinyobj::attrib_t attrib;
      std::vector<tinyobj::shape_t> shapes;
      std::vector<tinyobj::material_t> materials;
      std::string warn, err;
      if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str())) return -1;
      std::int64_t faces = 0;
      // num_face_vertices has one entry per face, so its size is the face count.
      for (const auto& s : shapes) faces += std::int64_t(s.mesh.num_face_vertices.size());
      return faces;
    }
  }
  return -1;
}

}  // namespace kavelo::bench
