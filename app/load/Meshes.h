// The battery cell's geometry: constant data that tools/texgen/meshgen
// writes at build time.
#pragma once

#include "load/MeshTable.h"

// The printed sleeve (vertices, normals, texture coordinates).
extern const MeshTable JacketMesh;
// The metal end caps (vertices, normals).
extern const MeshTable CapsMesh;
