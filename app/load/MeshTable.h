// Layout of the constant mesh tables of the battery cell.
#pragma once

#include <cstdint>

// One indexed triangle mesh.  Triangles holds TriangleCount groups of
// Stride indices: three vertex indices, three normal indices and, when
// the mesh has texture coordinates (Stride 9), three texture-coordinate
// indices, corners 0, 1, 2 in each group.
struct MeshTable {
    const float (*Vertices)[3];
    uint16_t VertexCount;
    const float (*Normals)[3];
    uint16_t NormalCount;
    const float (*TexCoords)[2]; // nullptr when the mesh has none
    uint16_t TexCoordCount;
    const uint16_t* Triangles;
    uint16_t TriangleCount;
    uint8_t Stride; // 9 with texture coordinates, 6 without
};
