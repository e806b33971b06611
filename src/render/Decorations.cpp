// The domain cube, the tracker boxes and the axes, in fixed-function immediate mode.
#include "render/Decorations.h"

#include <GL/gl.h>

void drawDomainBox(float lineWidth, float s, float r, float g, float b) {
    const float P = 2.0f * s;
    const float N = -2.0f * s;
    glLineWidth(lineWidth);
    glBegin(GL_LINES);
    glColor3f(r, g, b);
    const float edges[12][6] = {
        {P, P, P, P, P, N}, {P, P, P, P, N, P}, {P, P, P, N, P, P}, {N, N, N, N, N, P},
        {N, N, N, N, P, N}, {N, N, N, P, N, N}, {P, P, N, P, N, N}, {P, N, N, P, N, P},
        {P, N, P, N, N, P}, {P, P, N, N, P, N}, {N, N, P, N, P, P}, {N, P, P, N, P, N},
    };
    for (const auto& e : edges) {
        glVertex3f(e[0], e[1], e[2]);
        glVertex3f(e[3], e[4], e[5]);
    }
    glEnd();
}

void drawTrackerBox(float lineWidth, float cx, float cy, float cz, float hx, float hy, float hz,
                    float r, float g, float b) {
    glLineWidth(lineWidth);
    glColor3f(r, g, b);
    const float x0 = cx - hx, x1 = cx + hx;
    const float y0 = cy - hy, y1 = cy + hy;
    const float z0 = cz - hz, z1 = cz + hz;
    // The face at z0, the edge up at (x0, y0), the face at z1.
    glBegin(GL_LINE_STRIP);
    glVertex3f(x0, y0, z0);
    glVertex3f(x1, y0, z0);
    glVertex3f(x1, y1, z0);
    glVertex3f(x0, y1, z0);
    glVertex3f(x0, y0, z0);
    glVertex3f(x0, y0, z1);
    glVertex3f(x1, y0, z1);
    glVertex3f(x1, y1, z1);
    glVertex3f(x0, y1, z1);
    glVertex3f(x0, y0, z1);
    glEnd();
    glBegin(GL_LINES);
    glVertex3f(x0, y1, z0);
    glVertex3f(x0, y1, z1);
    glVertex3f(x1, y1, z0);
    glVertex3f(x1, y1, z1);
    glVertex3f(x1, y0, z0);
    glVertex3f(x1, y0, z1);
    glEnd();
}

void drawAxes(float lineWidth, float scale) {
    glPushAttrib(0x000FFFFF);  // every attribute group of GL 1.1
    glLineWidth(lineWidth);
    glScaled(scale, scale, scale);  // stays on the matrix; the caller's pop removes it
    glBegin(GL_LINES);
    glColor3ub(255, 0, 0);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(1.0f, 0.0f, 0.0f);
    glColor3ub(0, 255, 0);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 1.0f, 0.0f);
    glColor3ub(0, 0, 255);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 1.0f);
    glEnd();
    glPopAttrib();
}
