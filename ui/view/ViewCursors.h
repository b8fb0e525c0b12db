#pragma once

// The 3D views' navigation cursors, drawn by the program: 375 pan, 376
// rotate, 377 zoom and 378 the locked view (a view that follows a camera or a
// rigid body). GUI thread only (needs the application object).

#include <QCursor>

QCursor MakeViewCursor(int id);
