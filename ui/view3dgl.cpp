#include "ui/view3dgl.h"

#include "ui/gl.h"
#include "ui/scale.h"

#include <algorithm>
#include <cassert>

namespace kel {

void beginView3d(const Rect& rect, int32_t windowHeight, const Mat4& projection, const Mat4& view,
                 const float clearColour[4], const Rect* shown) {
    // A scissor already in force (the part of the window being redrawn) still holds, so
    // that the view never paints over the windows in front of it.
    const bool clipped = glIsEnabled(GL_SCISSOR_TEST);
    GLint clip[4] = {0, 0, 0, 0};
    if (clipped)
        glGetIntegerv(GL_SCISSOR_BOX, clip);
    glPushAttrib(GL_VIEWPORT_BIT | GL_SCISSOR_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_COLOR_BUFFER_BIT);
    // OpenGL counts rows from the bottom of the window, in device pixels: the view renders
    // at the window's full resolution, whatever the interface scale.
    const int32_t scale = interfaceScale();
    int32_t bottom = deviceRowFromBottom(rect.bottom, windowHeight);
    int32_t width = std::max(0, rect.width()) * scale, height = std::max(0, rect.height()) * scale;
    glViewport(rect.left * scale, bottom, width, height);
    glEnable(GL_SCISSOR_TEST);
    int32_t left = rect.left * scale, right = left + width, top = bottom + height;
    if (shown) {
        left = std::max(left, shown->left * scale);
        right = std::min(right, shown->right * scale);
        top = std::min(top, deviceRowFromBottom(shown->top, windowHeight));
        bottom = std::max(bottom, deviceRowFromBottom(shown->bottom, windowHeight));
    }
    if (clipped) {
        left = std::max(left, clip[0]);
        bottom = std::max(bottom, clip[1]);
        right = std::min(right, clip[0] + clip[2]);
        top = std::min(top, clip[1] + clip[3]);
    }
    glScissor(left, bottom, std::max(0, right - left), std::max(0, top - bottom));
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixd(projection.data());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(view.data());
}

void endView3d() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

DisplayList::~DisplayList() {
    clear();
}

void DisplayList::beginRecording() {
    if (list_ == 0)
        list_ = glGenLists(1);
    assert(list_ != 0);
    glNewList(list_, GL_COMPILE);
}

void DisplayList::endRecording() {
    glEndList();
    recorded_ = list_ != 0;
}

void DisplayList::draw() const {
    if (recorded_)
        glCallList(list_);
}

void DisplayList::clear() {
    if (list_ != 0)
        glDeleteLists(list_, 1);
    list_ = 0;
    recorded_ = false;
}

} // namespace kel
