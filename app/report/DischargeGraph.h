// The discharge graph: percent of charge of each battery against minutes of
// the run, drawn into a 640 x 420, 24-bit picture and saved as a BMP file.
// A run of fewer whole minutes than the plot has columns (620) places each
// sample at its own time, so the curve has no steps of a minute's width;
// a longer run places it at its whole minute.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

#include "core/QVError.h"

namespace qvdurable {
class FolderHandle;
}

#pragma pack(push, 1)
struct GraphSample {
    uint16_t Minute;  // whole minutes of the run (elapsed ms div 60000)
    uint8_t Percent;  // life percent as the battery library reported it
};
#pragma pack(pop)
static_assert(sizeof(GraphSample) == 3, "GraphSample is a packed 3-byte record");

class TQVgraph {
public:
    static constexpr int W = 640;
    static constexpr int H = 420;
    // A curve's count is 16-bit: samples beyond this are dropped.
    static constexpr size_t MaxSamples = 65535;
    // The plot's width in pixels (W - 20): runs of fewer whole minutes
    // place their samples at their times.
    static constexpr uint32_t PlotWidth = 620;

    static constexpr QRgb Background = 0x0066FF;
    static constexpr QRgb Grid = 0x0033AA;
    static constexpr QRgb LabelColor = 0xFFFFFF;
    static constexpr QRgb Curve1 = 0xFFFF00; // slot 0, yellow
    static constexpr QRgb Curve2 = 0xFF0000; // slot 1, red

    TQVgraph();

    void AddSample1(uint32_t elapsedMs, uint8_t percent);
    void AddSample2(uint32_t elapsedMs, uint8_t percent);
    uint16_t Count1() const { return uint16_t(Samples1.size()); }
    uint16_t Count2() const { return uint16_t(Samples2.size()); }

    // Background, grid and percent labels.
    void DrawGrid();
    // DrawGrid, both curves scaled to the run's length ElapsedTotal, and the
    // minutes label.  Less than a minute: the grid alone.  Under PlotWidth
    // whole minutes: each sample at x = 620 x its ms div the run's ms + 10;
    // from PlotWidth minutes on: at GraphX of its whole minute.
    void DrawGraph();
    // The same for a given run length (ms).
    void DrawGraph(uint32_t elapsedMs);
    // Writes the picture as an uncompressed 24-bit BMP, replacing any file
    // there (a run file: only a regular file); the data is on disk when
    // the call returns.  Throws QVError.
    void SaveGraph(const QString& fileName) const;
    // The same for `name` in the held run folder, written by name relative
    // to it (durable::WriteFileAt).  Throws QVError.
    void SaveGraph(const qvdurable::FolderHandle& folder, const QString& name) const;

    // The labels' font.
    static QFont LabelFont();

    QImage Bitmap; // 640 x 420, RGB888
    std::vector<GraphSample> Samples1;
    std::vector<GraphSample> Samples2;
    // Each sample's elapsed ms, index for index with Samples1 / Samples2.
    std::vector<uint32_t> SampleMs1;
    std::vector<uint32_t> SampleMs2;
};

// Curve point of a sample for a run of M whole minutes (M > 0).
inline int GraphX(uint16_t minute, uint32_t m) { return int((620u * minute) / m) + 10; }
inline int GraphY(uint8_t percent) { return (400 * (100 - int(percent))) / 100 + 10; }
// Curve x of a sample taken sampleMs into a run of runMs (runMs > 0): its
// own time, for runs under PlotWidth whole minutes.  Later than the run's
// end (a former run's sample) lies beyond the right edge.
inline int GraphTimeX(uint32_t sampleMs, uint32_t runMs)
{
    return int((uint64_t(TQVgraph::PlotWidth) * sampleMs) / runMs) + 10;
}

// The picture as a BMP file: BITMAPFILEHEADER, BITMAPINFOHEADER (40 bytes,
// 24 bits per pixel, no compression), rows bottom-up in B G R order, each
// padded to a multiple of 4 bytes.  Any image format is accepted.
QByteArray EncodeBmp24(const QImage& image);
