#pragma once

// A 3D view window that a floating frame pauses while the user moves or sizes
// the frame, so the renderer does not resize its surfaces for every
// intermediate size. The main window's 3D view windows implement it; a
// floating frame calls it on the first such window among its descendants.

class CZelSuspendableView {
public:
    virtual ~CZelSuspendableView() = default;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
};
