#pragma once

// The marker-pattern selectors: given one frame of linked candidate objects,
// pick the markers of a known pattern (a clip's three markers, a wand's three
// collinear markers). The candidate list owns and runs its selector.

#include "camera/modules/MarkerCandidate.h"

namespace Core {

class cMarkerSelector {
public:
    virtual ~cMarkerSelector() = default;

    // Which pattern to look for; what the values mean is the selector's own.
    virtual void SetArrangement(int arrangement) {}
    // Selects from the current candidate frame.
    virtual void Select(const CameraLibrary::MarkerCandidateFrame& frame) {}
    virtual int SelectedCount() const { return 0; }
    // The chosen candidate record; null outside 0 .. SelectedCount() - 1.
    virtual const CameraLibrary::MarkerCandidate* Selected(int i) const { return nullptr; }
    virtual void Reserved() {}
    // The mean area of the selected markers, in pixels.
    virtual double MeanArea() const { return 0.0; }
};

}  // namespace Core
