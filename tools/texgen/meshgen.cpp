// Writes the battery cell's constant mesh tables (Meshes.cpp of app/load,
// generated into the build folder by the build).
//
// Both meshes are surfaces of revolution about the y axis with 64 segments
// of 5.625 degrees, the first at angle 0 on +x; a vertex at angle a and
// radius r lies at (r cos a, y, r sin a).  Normals are smooth along the
// profile except where a flat disc (a profile step of constant y) meets
// a wall: there each side keeps its own normal.  Every triangle is wound
// counter-clockwise seen from the side its normals point to.
//
// Usage: qv_meshgen OUTPUT.cpp
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int Segments = 64;
constexpr double Pi = 3.14159265358979323846;

enum class Kind { Ring, FineRing, Centre };

struct ProfilePoint {
    double y;
    double r;
    Kind kind = Kind::Ring;
};

struct Vec3 {
    double x, y, z;
};

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Radius of the vertices of a fine side ring that lie between the
// 5.625-degree steps.
constexpr double FineMidRadius = 0.007044;

struct Mesh {
    std::vector<Vec3> vertices;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<std::array<int, 9>> triangles; // v0 v1 v2 n0 n1 n2 t0 t1 t2
    std::map<std::tuple<float, float, float>, int> normalIndex;
    std::map<std::tuple<float, float>, int> texIndex;
    bool textured = false;

    int Normal(double x, double y, double z)
    {
        const double len = std::sqrt(x * x + y * y + z * z);
        const float fx = float(x / len), fy = float(y / len), fz = float(z / len);
        const auto key = std::make_tuple(fx == 0 ? 0.0f : fx, fy == 0 ? 0.0f : fy, fz == 0 ? 0.0f : fz);
        auto it = normalIndex.find(key);
        if (it != normalIndex.end())
            return it->second;
        const int i = int(normals.size());
        normals.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
        normalIndex.emplace(key, i);
        return i;
    }

    int Tex(double u, double v)
    {
        const auto key = std::make_tuple(float(u), float(v));
        auto it = texIndex.find(key);
        if (it != texIndex.end())
            return it->second;
        const int i = int(texcoords.size());
        texcoords.push_back({float(u), float(v)});
        texIndex.emplace(key, i);
        return i;
    }
};

// A profile normal in the (radius, y) plane.
struct N2 {
    double r, y;
};

N2 Normalised(N2 n)
{
    const double len = std::hypot(n.r, n.y);
    return {n.r / len, n.y / len};
}

// One ring of the mesh as generated: its vertex indices and angles.
struct RingVerts {
    int first = 0;
    int count = 0; // 1 for a centre vertex
    double y = 0;
    N2 below{0, 0}; // normal used by the band ending at this ring
    N2 above{0, 0}; // normal used by the band starting at this ring
};

// Corner of a triangle before winding is fixed.
struct Corner {
    int ring;
    int step; // angle step in the ring's own resolution, 0..count (count = 360 degrees)
    bool fromBelow; // the band lies above this ring (uses `above`) when false
};

void BuildPiece(Mesh& m, const std::vector<ProfilePoint>& profile)
{
    const size_t n = profile.size();
    // The outward normal of each profile step: the step's direction turned
    // clockwise in the (radius, y) plane (the profiles run counter-clockwise).
    std::vector<N2> segN(n - 1);
    std::vector<bool> disc(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        const double dr = profile[i + 1].r - profile[i].r;
        const double dy = profile[i + 1].y - profile[i].y;
        segN[i] = Normalised({dy, -dr});
        disc[i] = profile[i + 1].y == profile[i].y;
    }

    std::vector<RingVerts> rings(n);
    for (size_t i = 0; i < n; ++i) {
        RingVerts& rv = rings[i];
        const ProfilePoint& p = profile[i];
        rv.y = p.y;
        rv.first = int(m.vertices.size());
        if (p.kind == Kind::Centre) {
            rv.count = 1;
            m.vertices.push_back({0.0, p.y, 0.0});
        } else if (p.kind == Kind::FineRing) {
            rv.count = 2 * Segments;
            for (int k = 0; k < rv.count; ++k) {
                const double a = k * (180.0 / Segments) * Pi / 180.0;
                const double r = (k % 2 == 0) ? p.r : FineMidRadius;
                m.vertices.push_back({r * std::cos(a), p.y, r * std::sin(a)});
            }
        } else {
            rv.count = Segments;
            for (int k = 0; k < rv.count; ++k) {
                const double a = k * (360.0 / Segments) * Pi / 180.0;
                m.vertices.push_back({p.r * std::cos(a), p.y, p.r * std::sin(a)});
            }
        }
        // Normals on each side of the ring.
        if (p.kind == Kind::Centre) {
            const N2 s = (i == 0) ? segN[0] : segN[i - 1];
            rv.below = rv.above = {0.0, s.y >= 0 ? 1.0 : -1.0};
        } else if (i == 0) {
            rv.below = rv.above = segN[0];
        } else if (i + 1 == n) {
            rv.below = rv.above = segN[i - 1];
        } else if (disc[i - 1] != disc[i]) {
            rv.below = segN[i - 1];
            rv.above = segN[i];
        } else {
            rv.below = rv.above = Normalised({segN[i - 1].r + segN[i].r, segN[i - 1].y + segN[i].y});
        }
    }

    auto angleDeg = [&](const RingVerts& rv, int step) {
        return rv.count == 1 ? 0.0 : step * 360.0 / rv.count;
    };
    auto vertexIndex = [&](const RingVerts& rv, int step) {
        return rv.count == 1 ? rv.first : rv.first + step % rv.count;
    };

    auto emit = [&](Corner c0, Corner c1, Corner c2) {
        Corner cs[3] = {c0, c1, c2};
        std::array<int, 9> tri{};
        Vec3 pos[3];
        Vec3 nsum{0, 0, 0};
        for (int j = 0; j < 3; ++j) {
            const RingVerts& rv = rings[cs[j].ring];
            tri[j] = vertexIndex(rv, cs[j].step);
            pos[j] = m.vertices[tri[j]];
            const N2 pn = cs[j].fromBelow ? rv.below : rv.above;
            // A centre vertex takes the angle of its neighbours for nothing:
            // its normal is axial.
            double a = angleDeg(rv, cs[j].step) * Pi / 180.0;
            const double nx = pn.r * std::cos(a), ny = pn.y, nz = pn.r * std::sin(a);
            tri[3 + j] = m.Normal(nx, ny, nz);
            nsum = {nsum.x + nx, nsum.y + ny, nsum.z + nz};
            if (m.textured) {
                // Centre vertices never occur in the textured sleeve.
                const double u = 1.0 - angleDeg(rv, cs[j].step) / 360.0;
                const double v = 20.0 * rv.y + 0.5125;
                tri[6 + j] = m.Tex(u, v);
            }
        }
        const Vec3 face = Cross(Sub(pos[1], pos[0]), Sub(pos[2], pos[0]));
        if (Dot(face, nsum) < 0) {
            std::swap(tri[1], tri[2]);
            std::swap(tri[4], tri[5]);
            std::swap(tri[7], tri[8]);
        }
        m.triangles.push_back(tri);
    };

    for (size_t i = 0; i + 1 < n; ++i) {
        const int a = int(i), b = int(i + 1);
        const RingVerts& ra = rings[a];
        const RingVerts& rb = rings[b];
        // Corners on ring a use its `above` normal, on ring b its `below`.
        if (ra.count == 1 || rb.count == 1) {
            const int centre = ra.count == 1 ? a : b;
            const int ring = ra.count == 1 ? b : a;
            const bool centreBelow = centre == b;
            const bool ringBelow = ring == b;
            for (int k = 0; k < rings[ring].count; ++k)
                emit({centre, 0, centreBelow}, {ring, k, ringBelow}, {ring, k + 1, ringBelow});
        } else if (ra.count == rb.count) {
            for (int k = 0; k < ra.count; ++k) {
                emit({a, k, false}, {b, k, true}, {b, k + 1, true});
                emit({a, k, false}, {b, k + 1, true}, {a, k + 1, false});
            }
        } else {
            // A ring of 64 against a fine ring of 128: three triangles a step.
            const int coarse = ra.count < rb.count ? a : b;
            const int fine = coarse == a ? b : a;
            const bool coarseBelow = coarse == b;
            const bool fineBelow = fine == b;
            for (int k = 0; k < Segments; ++k) {
                emit({coarse, k, coarseBelow}, {fine, 2 * k, fineBelow}, {fine, 2 * k + 1, fineBelow});
                emit({coarse, k, coarseBelow}, {fine, 2 * k + 1, fineBelow}, {coarse, k + 1, coarseBelow});
                emit({coarse, k + 1, coarseBelow}, {fine, 2 * k + 1, fineBelow}, {fine, 2 * k + 2, fineBelow});
            }
        }
    }
}

std::string Num(float f)
{
    if (f == 0.0f)
        return "0.0f";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    std::string s = buf;
    if (s.find('.') == std::string::npos && s.find('e') == std::string::npos)
        s += ".0";
    return s + "f";
}

void WriteMesh(FILE* out, const Mesh& m, const char* name)
{
    std::fprintf(out, "const float %sVertices[%zu][3] = {\n", name, m.vertices.size());
    for (const Vec3& v : m.vertices)
        std::fprintf(out, "    {%s, %s, %s},\n", Num(float(v.x)).c_str(), Num(float(v.y)).c_str(), Num(float(v.z)).c_str());
    std::fprintf(out, "};\n\n");
    std::fprintf(out, "const float %sNormals[%zu][3] = {\n", name, m.normals.size());
    for (const auto& v : m.normals)
        std::fprintf(out, "    {%s, %s, %s},\n", Num(v[0]).c_str(), Num(v[1]).c_str(), Num(v[2]).c_str());
    std::fprintf(out, "};\n\n");
    if (m.textured) {
        std::fprintf(out, "const float %sTexCoords[%zu][2] = {\n", name, m.texcoords.size());
        for (const auto& v : m.texcoords)
            std::fprintf(out, "    {%s, %s},\n", Num(v[0]).c_str(), Num(v[1]).c_str());
        std::fprintf(out, "};\n\n");
    }
    const int stride = m.textured ? 9 : 6;
    std::fprintf(out, "const uint16_t %sTriangles[%zu] = {\n", name, m.triangles.size() * stride);
    for (const auto& t : m.triangles) {
        std::fprintf(out, "   ");
        for (int j = 0; j < stride; ++j)
            std::fprintf(out, " %d,", t[j]);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "};\n\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }

    // The sleeve, from the bottom inner lip over the bottom edge, up the
    // side and over the top edge to the top inner lip.
    const std::vector<ProfilePoint> jacket = {
        {-0.0245, 0.0056}, {-0.02475, 0.0056}, {-0.02495, 0.00575}, {-0.025, 0.00605},
        {-0.025, 0.0067}, {-0.0249, 0.0069}, {-0.02475, 0.007}, {-0.0245, 0.00705},
        {-0.0142, 0.00705, Kind::FineRing}, {-0.0038, 0.00705, Kind::FineRing},
        {0.006, 0.00705, Kind::FineRing}, {0.0156, 0.00705, Kind::FineRing},
        {0.02325, 0.00705},
        {0.0235, 0.00695}, {0.02365, 0.0068}, {0.02375, 0.00655}, {0.02375, 0.0054},
        {0.0237, 0.00515}, {0.0235, 0.00505}, {0.0233, 0.00505}, {0.02315, 0.0051},
    };
    // The negative cap and the positive cap with its terminal.
    const std::vector<ProfilePoint> bottomCap = {
        {-0.02425, 0, Kind::Centre}, {-0.0243, 0.0003}, {-0.02455, 0.00055}, {-0.02485, 0.00085},
        {-0.025, 0.00115}, {-0.025, 0.0046}, {-0.0249, 0.00495}, {-0.0246, 0.00515},
        {-0.0243, 0.00525}, {-0.0242, 0.0055}, {-0.0242, 0.00605}, {-0.0235, 0.00605},
        {-0.0235, 0, Kind::Centre},
    };
    const std::vector<ProfilePoint> topCap = {
        {0.0225, 0, Kind::Centre}, {0.0225, 0.0055}, {0.0229, 0.0055}, {0.0229, 0.00485},
        {0.023, 0.0046}, {0.02325, 0.0045}, {0.0235, 0.0045}, {0.0237, 0.00435},
        {0.02375, 0.00405}, {0.02375, 0.00225}, {0.0239, 0.002}, {0.02415, 0.00195},
        {0.02465, 0.00195}, {0.0249, 0.0018}, {0.025, 0.0015}, {0.025, 0, Kind::Centre},
    };

    Mesh jm;
    jm.textured = true;
    BuildPiece(jm, jacket);
    Mesh cm;
    BuildPiece(cm, bottomCap);
    BuildPiece(cm, topCap);

    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Battery cell geometry. Generated by tools/texgen/meshgen.cpp; do not edit.\n"
                 "#include \"load/Meshes.h\"\n\n"
                 "namespace {\n\n");
    WriteMesh(out, jm, "Jacket");
    WriteMesh(out, cm, "Caps");
    std::fprintf(out, "} // namespace\n\n");
    std::fprintf(out,
                 "const MeshTable JacketMesh = {JacketVertices, %zu, JacketNormals, %zu, JacketTexCoords, %zu,\n"
                 "                              JacketTriangles, %zu, 9};\n",
                 jm.vertices.size(), jm.normals.size(), jm.texcoords.size(), jm.triangles.size());
    std::fprintf(out,
                 "const MeshTable CapsMesh = {CapsVertices, %zu, CapsNormals, %zu, nullptr, 0,\n"
                 "                            CapsTriangles, %zu, 6};\n",
                 cm.vertices.size(), cm.normals.size(), cm.triangles.size());
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("JacketMesh: %zu vertices, %zu normals, %zu texcoords, %zu triangles\n", jm.vertices.size(),
                jm.normals.size(), jm.texcoords.size(), jm.triangles.size());
    std::printf("CapsMesh: %zu vertices, %zu normals, %zu triangles\n", cm.vertices.size(), cm.normals.size(),
                cm.triangles.size());
    return 0;
}
