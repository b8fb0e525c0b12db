#pragma once

// The OpenGL entry points of the renderer: Qt's OpenGL header with the
// prototypes of the core functions (GL_GLEXT_PROTOTYPES is defined for every
// target that includes this). Calls go to the context that is current.
#include <qopengl.h>
