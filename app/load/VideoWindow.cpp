/*
 * Draws I420 video samples with OpenGL, scaled to fit the window with black bars. Present() takes
 * samples from another thread and keeps just the newest, guarded by a mutex; a queued update()
 * then brings paintGL() to take it, upload its three planes as textures and draw them. The
 * textures and their scales stay between paints, so a repaint without a new sample shows the last
 * frame again.
 */
#include "load/VideoWindow.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>

namespace {

// Texture rows start at the top of the picture while GL's y points up, so y is flipped: the top
// edge, pos.y = 1, reads row 0.
constexpr char VertexShader[] = "attribute vec2 pos;\n"
                                "varying vec2 tc;\n"
                                "void main() {\n"
                                "    tc = vec2((pos.x + 1.0) * 0.5, (1.0 - pos.y) * 0.5);\n"
                                "    gl_Position = vec4(pos, 0.0, 1.0);\n"
                                "}\n";

// BT.709, limited range: what H.264 clips of this size carry.
constexpr char FragmentShader[] = "#ifdef GL_ES\n"
                                  "precision mediump float;\n"
                                  "#endif\n"
                                  "uniform sampler2D ty, tu, tv;\n"
                                  "uniform float sy, suv;\n"
                                  "varying vec2 tc;\n"
                                  "void main() {\n"
                                  "    float y = 1.164 * (texture2D(ty, vec2(tc.x * sy, tc.y)).r - 0.0625);\n"
                                  "    float u = texture2D(tu, vec2(tc.x * suv, tc.y)).r - 0.5;\n"
                                  "    float v = texture2D(tv, vec2(tc.x * suv, tc.y)).r - 0.5;\n"
                                  "    gl_FragColor = vec4(y + 1.793 * v, y - 0.213 * u - 0.533 * v, y + 2.112 * u, 1.0);\n"
                                  "}\n";

} // namespace

VideoWindow::VideoWindow() : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate) {}

// A sample that was never painted is still owned here. Textures can be deleted only with their
// context current, and there is none if the window was never shown.
VideoWindow::~VideoWindow()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_)
        gst_sample_unref(pending_);
    if (ready_ && context()) {
        makeCurrent();
        glDeleteTextures(3, textures_);
        doneCurrent();
    }
}

// Takes ownership of the sample. One that paintGL() has not fetched yet is released and counted as
// replaced, so slow painting costs frames, not memory.
void VideoWindow::Present(GstSample* sample)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_) {
            gst_sample_unref(pending_);
            ++replaced_;
        }
        pending_ = sample;
    }
    // Painting belongs to the window's thread, so update() is queued there rather than called from
    // the streaming thread.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void VideoWindow::initializeGL()
{
    initializeOpenGLFunctions();
    ready_ = program_.addShaderFromSourceCode(QOpenGLShader::Vertex, VertexShader) &&
             program_.addShaderFromSourceCode(QOpenGLShader::Fragment, FragmentShader);
    // The location takes effect when the program is linked, so it must be bound before link();
    // paintGL() passes its vertices as attribute 0.
    program_.bindAttributeLocation("pos", 0);
    ready_ = ready_ && program_.link();
    glGenTextures(3, textures_);
    for (unsigned t : textures_) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
}

// Copies the planes into the textures and returns false, with the old picture kept, when the
// sample is not I420 or cannot be mapped. Needs the GL context current, as it is in paintGL().
bool VideoWindow::Upload(GstSample* sample)
{
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
        return false;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return false;
    frameW_ = GST_VIDEO_INFO_WIDTH(&info);
    frameH_ = GST_VIDEO_INFO_HEIGHT(&info);
    // Rows are exactly stride bytes apart. GL's default alignment of 4 would skip bytes after each
    // row whose stride is not a multiple of 4, and the picture would slant.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int p = 0; p < 3; ++p) {
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        const int h = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p);
        glBindTexture(GL_TEXTURE_2D, textures_[p]);
        // The plane as it lies in memory, stride wide: no copy to repack it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, stride, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    }
    // The textures are stride wide, padding included, so the shader reads only the part that holds
    // picture: a 1918 pixel row in a 1920 byte stride gives 1918 / 1920, about 0.999. Chroma has a
    // stride of its own and so a scale of its own.
    scaleY_ = float(GST_VIDEO_FRAME_COMP_WIDTH(&frame, 0)) / float(std::max(1, GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)));
    scaleUV_ = float(GST_VIDEO_FRAME_COMP_WIDTH(&frame, 1)) / float(std::max(1, GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1)));
    gst_video_frame_unmap(&frame);
    return true;
}

void VideoWindow::paintGL()
{
    GstSample* sample = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the pointer is swapped under the lock, so the upload does not hold up the thread
        // that calls Present().
        std::swap(sample, pending_);
    }
    if (sample) {
        // Counts uploaded frames, not paints: a repaint for a resize adds nothing. The sample is
        // released whether or not the upload worked.
        if (ready_ && Upload(sample))
            ++drawn_;
        gst_sample_unref(sample);
    }
    const qreal dpr = devicePixelRatio();
    // GL works in device pixels: a window 640 wide at a ratio of 2 has a viewport of 1280.
    const int w = int(width() * dpr), h = int(height() * dpr);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!ready_ || frameW_ <= 0 || frameH_ <= 0)
        return;
    // Fitted to the window, the bars black.
    const double scale = std::min(double(w) / frameW_, double(h) / frameH_);
    // A 1280x720 frame in a 1920x1200 window gets the smaller of 1.5 and 1.67, so it is drawn
    // 1920x1080 with bars of 60 pixels above and below.
    const int vw = int(frameW_ * scale), vh = int(frameH_ * scale);
    glViewport((w - vw) / 2, (h - vh) / 2, vw, vh);
    program_.bind();
    for (int p = 0; p < 3; ++p) {
        glActiveTexture(GL_TEXTURE0 + unsigned(p));
        glBindTexture(GL_TEXTURE_2D, textures_[p]);
    }
    program_.setUniformValue("ty", 0);
    program_.setUniformValue("tu", 1);
    program_.setUniformValue("tv", 2);
    program_.setUniformValue("sy", scaleY_);
    program_.setUniformValue("suv", scaleUV_);
    // Four corners in strip order, so that two triangles cover the viewport set above.
    static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    // Upload() binds its textures on whichever unit is active, so unit 0 is restored for the next
    // paint.
    glActiveTexture(GL_TEXTURE0);
    program_.release();
}
