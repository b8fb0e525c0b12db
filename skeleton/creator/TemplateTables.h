#pragma once

// The fixed facts of the marker-set templates of skeleton creation, as data:
// the template table (code, marker count, suffix, segment group, Head count,
// variant placement, chooser text), the marker numbering rows, the crop boxes
// and the attach orders. Everything else a template does is its identify and
// fit steps (skeleton/creator/Templates.h).
//
// Template marker ID: (low 16 bits of the skeleton id) << 16 | marker number.
// The tables are constants; no locks.

#include "skeleton/CMarkerSet.h"
#include "skeleton/creator/SegmentSets.h"

#include <cstdint>
#include <span>

namespace SkeletonSolver {

class CSkeleton;
struct SkeletonTemplate;

// Identify: fills the template's sets and both directions of the record, or
// returns a negative code. Fit: places the bones from the filled sets and
// copies of the two directions.
using IdentifyStep = int (*)(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets,
                             const SkeletonTemplate& t);
using FitStep = int (*)(CSkeleton& skeleton, const SegmentSets& sets, CVector3 facing,
                        CVector3 lateral, const SkeletonTemplate& t);

// One segment group: a bit (1 << Segment) for every set the template passes.
using SegmentMask = std::uint32_t;

struct SkeletonTemplate {
    int code;
    int markerCount;
    const char* suffix;           // names the template's three steps
    SegmentMask segments;         // the sets its steps receive
    int headCount;                // markers the entry demands in Head (LHand for hands)
    bool variant;                 // variant placement (also the skeleton's UsesVariantLayout)
    const char* chooserItem;      // null: not offered by the chooser
    const char* chooserGroup;
    bool headTestBeforeFit;       // the entry's count test also runs before the fit step
    IdentifyStep identify;        // null while the template's steps are not built
    FitStep fit;
};

// The template of a code; null for a code outside the table.
const SkeletonTemplate* FindTemplate(int code);
std::span<const SkeletonTemplate> Templates();

// True when the segment is among the template's sets.
inline bool HasSegment(const SkeletonTemplate& t, int segment) {
    return (t.segments >> segment) & 1u;
}

// The marker numbers of a segment (by bone type) under a numbering code, in set
// order; empty when the code has no row or the row no list for the segment.
// The hand template's single set is numbered as segment 1.
std::span<const int> TemplateMarkerNumbers(int code, int boneType);
// The numbering codes, in table order.
std::span<const int> NumberingCodes();

// Writes base | number into the ID of the i-th marker of set for the i-th
// number of the code's list for the segment (bone type); base = (low 16 bits
// of skeletonId) << 16. Markers past the list keep their IDs; no row or no
// list changes nothing.
void AssignTemplateMarkerIDs(int code, int skeletonId, int segment, CMarkerSet& set);

// The markers a template's set holds once identified (the length of its
// numbering list); 0 for a set the template does not have.
int SegmentCount(const SkeletonTemplate& t, int segment);

// The six crop boxes {x min, x max, y min, y max, z min, z max}, widest first.
struct CropBox {
    float minX, maxX, minY, maxY, minZ, maxZ;
};
std::span<const CropBox> CropBoxes();

// One entry of an attach order: markers first .. first + count - 1 (count -1:
// to the end) of a segment's set go to the bone of type bone, as primary or
// secondary track markers, with the given value.
struct AttachRow {
    int bone;
    int segment;
    int first;
    int count;
    bool secondary;
    int value;
};
std::span<const AttachRow> AttachOrder(int code);

}  // namespace SkeletonSolver
