// The constant mesh tables of the battery cell.
#include "load/Meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

// The tables hold floats; the checks compute in double, so that their own rounding stays far below
// the tolerances.
struct V3 {
    double x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Right-handed: the cross product of b - a and c - a points to the side from which a, b, c turn
// counter-clockwise.
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Len(V3 a) { return std::sqrt(Dot(a, a)); }
// Does not check i; the caller must keep it below the table's count.
V3 At(const float (*t)[3], uint16_t i) { return {t[i][0], t[i][1], t[i][2]}; }

struct Expect {
    const char* name;
    const MeshTable* mesh;
    // The stride is the number of indices per triangle: three vertices, three normals and, with a
    // stride of 9, three texture coordinates.
    int vertices, triangles, stride;
    // The radius is measured from the y axis.
    double radius, yMin, yMax;
};

void PrintTo(const Expect& e, std::ostream* os) { *os << e.name; }

class MeshTest : public ::testing::TestWithParam<Expect> {};

TEST_P(MeshTest, CountsAndIndexRanges)
{
    const Expect& e = GetParam();
    const MeshTable& m = *e.mesh;
    EXPECT_EQ(m.VertexCount, e.vertices);
    EXPECT_EQ(m.TriangleCount, e.triangles);
    EXPECT_EQ(m.Stride, e.stride);
    EXPECT_EQ(m.TexCoords != nullptr, e.stride == 9);
    for (int t = 0; t < m.TriangleCount; ++t) {
        // With a stride of 9, triangle 2 starts at index 18: vertices at 18 to 20, normals at 21
        // to 23, texture coordinates at 24 to 26.
        const uint16_t* tri = m.Triangles + size_t(t) * m.Stride;
        for (int c = 0; c < 3; ++c) {
            ASSERT_LT(tri[c], m.VertexCount) << "triangle " << t;
            ASSERT_LT(tri[3 + c], m.NormalCount) << "triangle " << t;
            if (m.Stride == 9) {
                ASSERT_LT(tri[6 + c], m.TexCoordCount) << "triangle " << t;
            }
        }
    }
}

TEST_P(MeshTest, Extents)
{
    const Expect& e = GetParam();
    const MeshTable& m = *e.mesh;
    // The start values lie outside the expected range of about -0.025 to 0.025, so the first valid
    // vertex replaces both yMin and yMax.
    double rMax = 0, yMin = 1, yMax = -1;
    for (int i = 0; i < m.VertexCount; ++i) {
        const V3 v = At(m.Vertices, uint16_t(i));
        rMax = std::max(rMax, std::hypot(v.x, v.z));
        yMin = std::min(yMin, v.y);
        yMax = std::max(yMax, v.y);
    }
    EXPECT_NEAR(rMax, e.radius, 1e-7);
    EXPECT_NEAR(yMin, e.yMin, 1e-7);
    EXPECT_NEAR(yMax, e.yMax, 1e-7);
}

TEST_P(MeshTest, NormalsAreUnitLength)
{
    const MeshTable& m = *GetParam().mesh;
    for (int i = 0; i < m.NormalCount; ++i)
        ASSERT_NEAR(Len(At(m.Normals, uint16_t(i))), 1.0, 1e-6) << "normal " << i;
}

// Seen from the side its normals point to, every triangle turns
// counter-clockwise, and its corner normals lean the way the face does.
TEST_P(MeshTest, CounterClockwiseSeenFromNormalSide)
{
    const MeshTable& m = *GetParam().mesh;
    for (int t = 0; t < m.TriangleCount; ++t) {
        const uint16_t* tri = m.Triangles + size_t(t) * m.Stride;
        const V3 a = At(m.Vertices, tri[0]), b = At(m.Vertices, tri[1]), c = At(m.Vertices, tri[2]);
        // Its length is twice the triangle's area, so a length of 0 means that the corners
        // coincide or lie on one line. That must be ruled out before the division below.
        const V3 face = Cross(Sub(b, a), Sub(c, a));
        ASSERT_GT(Len(face), 0.0) << "degenerate triangle " << t;
        for (int k = 0; k < 3; ++k) {
            const V3 n = At(m.Normals, tri[3 + k]);
            // As the normals have unit length, this is the cosine of the angle between normal and
            // face. More than 0.3 allows smooth normals to lean up to about 72 degrees; a triangle
            // wound the wrong way gives a negative value.
            ASSERT_GT(Dot(face, n) / Len(face), 0.3) << "triangle " << t << " corner " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cell, MeshTest,
                         ::testing::Values(Expect{"Jacket", &JacketMesh, 1600, 3072, 9, 0.00705, -0.025, 0.02375},
                                           Expect{"Caps", &CapsMesh, 1604, 3200, 6, 0.00605, -0.025, 0.025}),
                         [](const ::testing::TestParamInfo<Expect>& i) { return std::string(i.param.name); });

// Both caps are closed: every edge belongs to exactly two triangles, once
// in each direction.
TEST(CapsMesh, ClosedSurfaces)
{
    // Counts edges by direction: the triangle 0, 1, 2 adds 0-1, 1-2 and 2-0, and its neighbour
    // across the first edge must add 1-0.
    std::map<std::pair<int, int>, int> edges;
    for (int t = 0; t < CapsMesh.TriangleCount; ++t) {
        const uint16_t* tri = CapsMesh.Triangles + size_t(t) * CapsMesh.Stride;
        for (int k = 0; k < 3; ++k)
            ++edges[{tri[k], tri[(k + 1) % 3]}];
    }
    for (const auto& [edge, count] : edges) {
        // A count of 2 means that two triangles run along the edge in the same direction, so one
        // of them is turned over or there are too many at that edge.
        ASSERT_EQ(count, 1) << edge.first << "-" << edge.second;
        ASSERT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
}

// The sleeve is open only at its two lips.
TEST(JacketMesh, OpenOnlyAtTheLips)
{
    // Edges are compared by vertex index, not by position. The sleeve must therefore share its
    // vertices across the texture seam, where only the texture indices differ; duplicated vertices
    // would count as open edges.
    std::map<std::pair<int, int>, int> edges;
    for (int t = 0; t < JacketMesh.TriangleCount; ++t) {
        const uint16_t* tri = JacketMesh.Triangles + size_t(t) * JacketMesh.Stride;
        for (int k = 0; k < 3; ++k)
            ++edges[{tri[k], tri[(k + 1) % 3]}];
    }
    int boundary = 0;
    for (const auto& [edge, count] : edges) {
        ASSERT_EQ(count, 1);
        if (!edges.count({edge.second, edge.first})) {
            ++boundary;
            // Exact comparison works because both sides are the same float values. Both ends must
            // lie on the same lip, so an open edge running from one lip to the other fails.
            const float y1 = JacketMesh.Vertices[edge.first][1], y2 = JacketMesh.Vertices[edge.second][1];
            EXPECT_TRUE((y1 == -0.0245f && y2 == -0.0245f) || (y1 == 0.02315f && y2 == 0.02315f)) << y1 << " " << y2;
        }
    }
    // Each lip is a ring of 64 edges, one for every 5.625 degrees.
    EXPECT_EQ(boundary, 2 * 64);
}

// u = 1 - angle / 360 (the seam has u = 0 on one side, 1 on the other),
// v = 20 y + 0.5125.
TEST(JacketMesh, TextureCoordinateRules)
{
    constexpr double Pi = 3.14159265358979323846;
    for (int t = 0; t < JacketMesh.TriangleCount; ++t) {
        const uint16_t* tri = JacketMesh.Triangles + size_t(t) * 9;
        // Start values outside the range of u, 0 to 1, so that the first corner sets both.
        double uMin = 2, uMax = -1;
        for (int k = 0; k < 3; ++k) {
            const V3 v = At(JacketMesh.Vertices, tri[k]);
            const float* tc = JacketMesh.TexCoords[tri[6 + k]];
            // The lowest y of -0.025 gives 0.0125 and the highest of 0.02375 gives 0.9875.
            ASSERT_NEAR(tc[1], 20.0 * v.y + 0.5125, 1e-5);
            double a = std::atan2(v.z, v.x) * 180.0 / Pi;
            // atan2 gives -180 to 180 degrees; negative angles are moved up by a full turn. For
            // example, -90 becomes 270, so u is 0.25.
            if (a < 0)
                a += 360.0;
            const double u = 1.0 - a / 360.0;
            // A vertex at angle 0 is used by triangles on both sides of the seam, so either end of
            // the texture is right here. The spread check below makes sure that one triangle does
            // not mix the two.
            if (a < 1e-6)
                ASSERT_TRUE(std::fabs(tc[0]) < 1e-6 || std::fabs(tc[0] - 1.0) < 1e-6) << tc[0];
            else
                ASSERT_NEAR(tc[0], u, 1e-5);
            uMin = std::min(uMin, double(tc[0]));
            uMax = std::max(uMax, double(tc[0]));
        }
        // A triangle spans at most one of the 64 sectors, 0.015625 in u. One that used 0 where it
        // needs 1 would have a spread close to 1.
        ASSERT_LT(uMax - uMin, 1.0 / 64 + 1e-6) << "triangle " << t << " wraps round the seam";
    }
}

} // namespace
