// The window video playback draws in: the newest decoded frame (I420 in
// system memory, from the pipeline's appsink) uploaded into three GL
// textures and converted to RGB by a shader, scaled to fit with black
// bars.  One upload a frame, as a GL sink does for a frame a software
// decoder made; Qt's own window, so it works on every platform Qt runs on.
#pragma once

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWindow>

#include <atomic>
#include <mutex>

typedef struct _GstSample GstSample;

class VideoWindow : public QOpenGLWindow, protected QOpenGLFunctions {
    Q_OBJECT
public:
    VideoWindow();
    ~VideoWindow() override;

    // Takes the sample (a reference of its own); any thread.  A frame not
    // drawn before the next one comes is counted as dropped.
    void Present(GstSample* sample);

    long long FramesDrawn() const { return drawn_; }
    long long FramesReplaced() const { return replaced_; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    bool Upload(GstSample* sample);

    std::mutex mutex_;
    GstSample* pending_ = nullptr;  // the newest frame, not drawn yet
    std::atomic<long long> drawn_{0}, replaced_{0};
    QOpenGLShaderProgram program_;
    unsigned textures_[3] = {0, 0, 0};
    int frameW_ = 0, frameH_ = 0;
    float scaleY_ = 1, scaleUV_ = 1;  // width over stride of the planes
    bool ready_ = false;
};
