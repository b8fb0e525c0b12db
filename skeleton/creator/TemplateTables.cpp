/*
 * Holds the constant tables that describe the marker templates and answers lookups by template
 * code, segment or bone type. A code selects a template row, a numbering row and an attach order;
 * the sign is part of the code, so 55 and -55 are different templates. Numbering lists are written
 * as text, parsed once on first use and then handed out as spans, from which marker IDs and set
 * sizes follow. Attach orders of the body templates are likewise built once, from the template
 * rows, while the two hand orders are written out. Segments and bone types are separate
 * numberings, joined by SegmentBone and BoneSegment.
 */
#include "skeleton/creator/TemplateTables.h"

#include "skeleton/CSkeleton.h"
#include "skeleton/creator/Templates.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace SkeletonSolver {
namespace {

// The shift is done in SegmentMask, which must hold bits 0 to 19 because kSegRToe is 19.
// Bit(kSegHip), for example, is 1 << 3 = 8.
constexpr SegmentMask Bit(int segment) { return SegmentMask{1} << segment; }

// The masks grow from this one: A has 13 sets, B adds the shoulders (15), C the toes (17), D the
// forearms (19) and E the abdomen, which makes all 20. F branches off A with toes but no
// shoulders. A change here therefore reaches every mask below except the hand's.
constexpr SegmentMask kGroupA = Bit(kSegHead) | Bit(kSegChest) | Bit(kSegHip) | Bit(kSegLUArm) |
                                Bit(kSegRUArm) | Bit(kSegLHand) | Bit(kSegRHand) |
                                Bit(kSegLThigh) | Bit(kSegRThigh) | Bit(kSegLShin) |
                                Bit(kSegRShin) | Bit(kSegLFoot) | Bit(kSegRFoot);
constexpr SegmentMask kGroupB = kGroupA | Bit(kSegLShoulder) | Bit(kSegRShoulder);
constexpr SegmentMask kGroupC = kGroupB | Bit(kSegLToe) | Bit(kSegRToe);
constexpr SegmentMask kGroupD = kGroupC | Bit(kSegLFArm) | Bit(kSegRFArm);
constexpr SegmentMask kGroupE = kGroupD | Bit(kSegAb);
constexpr SegmentMask kGroupF = kGroupA | Bit(kSegLToe) | Bit(kSegRToe);
constexpr SegmentMask kGroupHand = Bit(kSegLHand);

constexpr const char* kFirstGroup = "Markersets";
constexpr const char* kLegacy = "Legacy Markersets";
constexpr const char* kAlternate = "Alternate Markersets";

// Codes are unique, and FindTemplate relies on that because it returns the first match. A row's
// mask, marker count and head count must agree with its numbering row: 36 has lists of 4 hip, 3
// chest and 3 head markers and 13 a side, 36 in all. Rows with a null chooser item are still found
// by code.
const SkeletonTemplate kTemplates[] = {
    // code, markers, suffix, sets, head, variant, chooser item, group, head test before fit,
    // identify, fit
    {-37, 37, "37", kGroupB, 3, true, "Baseline (37)", kFirstGroup, true, IdentifySegments37, FitBones37},
    {36, 36, "36", kGroupB, 3, false, "Baseline (36)", kLegacy, true, IdentifySegments37, FitBones37},
    {-36, 36, "36", kGroupB, 3, true, nullptr, nullptr, true, IdentifySegments37, FitBones37},
    {34, 34, "34", kGroupA, 3, false, "Baseline (34)", kLegacy, false, IdentifySegments34, FitBones34},
    {-34, 34, "34", kGroupA, 3, true, nullptr, nullptr, false, IdentifySegments34, FitBones34},
    {38, 38, "38", kGroupF, 3, false, "Baseline + Hinged Toe (38)", kLegacy, false, IdentifySegments34, FitBones34},
    {-41, 41, "41", kGroupC, 3, true, "Baseline + Hinged Toe (41)", kFirstGroup, true, IdentifySegments37, FitBones37},
    {40, 40, "40", kGroupC, 3, false, "Baseline + Hinged Toe (40)", kLegacy, true, IdentifySegments37, FitBones37},
    {-40, 40, "40", kGroupC, 3, true, nullptr, nullptr, true, IdentifySegments37, FitBones37},
    {-49, 49, "49", kGroupD, 3, true, "Baseline + Hinged Toe + Fingers (49)", kFirstGroup, true, IdentifySegments37, FitBones37},
    {-48, 48, "48", kGroupD, 3, true, nullptr, nullptr, true, IdentifySegments37, FitBones37},
    {-58, 58, "58", kGroupE, 4, true, "Alternate Markerset WK (58)", kAlternate, true, IdentifyAlternate, FitAlternate},
    {-55, 55, "55B", kGroupD, 5, false, "Alternate Markerset JW (55)", kAlternate, true, IdentifyAlternate, FitAlternate},
    {-53, 53, "53", kGroupD, 5, false, "Alternate Markerset JV (53)", kAlternate, true, IdentifyAlternate, FitAlternate},
    {-57, 57, "57", kGroupD, 5, false, "Alternate Markerset JV & Fingers (57)", kAlternate, true, IdentifyAlternate, FitAlternate},
    {55, 55, "55", kGroupD, 5, false, "Alternate Markerset QJ (55)", kAlternate, true, IdentifyAlternate, FitAlternate},
    {59, 59, "59", kGroupD, 5, false, "Alternate Markerset QJ & Fingers (59)", kAlternate, true, IdentifyAlternate, FitAlternate},
    {16, 16, "16", kGroupHand, 16, false, nullptr, nullptr, true, IdentifySegments16, FitBones16},
    {-16, 16, "16", kGroupHand, 16, false, nullptr, nullptr, true, IdentifySegments16, FitBones16},
};

// The numbering rows: per code the numbers of each segment's markers in set
// order, columns by bone type Hip, Ab, Chest, Head, LShoulder, LUArm, LFArm,
// LHand, RShoulder, RUArm, RFArm, RHand, LThigh, LShin, LFoot, LToe, RThigh,
// RShin, RFoot, RToe; "" = no list. The baseline templates leave either 1 to 4
// or 5 to 8 free for the hip markers of the other placement.
constexpr int kNumberingColumns[20] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
// The 20 lists stand in the order of kNumberingColumns, not in segment order, so a list put in the
// wrong place numbers another bone's markers.
struct NumberingText {
    int code;
    const char* lists[20];
};
// Order inside a list matters, since place i of a set gets the i-th number: with "2 3 1 4" the
// third hip marker becomes number 1. Numbers are labels and not a count; code -49 has 49 markers
// but runs from 5 to 53. The rows of 55 and -55 are identical, and those templates differ in their
// attach orders instead.
constexpr NumberingText kNumbering[] = {
    {36, {"2 3 1 4", "", "9 10 11", "12 13 14", "15 16", "17 18", "", "19 20 21", "22 23", "24 25", "", "26 27 28", "29 30", "32 31", "33 34", "", "35 36", "38 37", "39 40", ""}},
    {-36, {"5 6 7 8", "", "9 10 11", "12 13 14", "15 16", "17 18", "", "19 20 21", "22 23", "24 25", "", "26 27 28", "29 30", "32 31", "33 34", "", "35 36", "38 37", "39 40", ""}},
    {-37, {"5 6 7 8", "", "9 10 11 12", "13 14 15", "16 17", "18 19", "", "20 21 22", "23 24", "25 26", "", "27 28 29", "30 31", "33 32", "34 35", "", "36 37", "39 38", "40 41", ""}},
    {34, {"2 3 1 4", "", "9 10 11", "12 13 14", "", "15 16 17", "", "18 19 20", "", "21 22 23", "", "24 25 26", "27 28", "30 29", "31 32", "", "33 34", "36 35", "37 38", ""}},
    {-34, {"5 6 7 8", "", "9 10 11", "12 13 14", "", "15 16 17", "", "18 19 20", "", "21 22 23", "", "24 25 26", "27 28", "30 29", "31 32", "", "33 34", "36 35", "37 38", ""}},
    {38, {"2 3 1 4", "", "5 6 7", "8 9 10", "", "11 12 13", "", "14 15 16", "", "17 18 19", "", "20 21 22", "23 24", "26 25", "27 28 29", "30", "31 32", "34 33", "35 36 37", "38"}},
    {40, {"2 3 1 4", "", "9 10 11", "12 13 14", "15 16", "17 18", "", "19 20 21", "22 23", "24 25", "", "26 27 28", "29 30", "32 31", "33 34 35", "36", "37 38", "40 39", "41 42 43", "44"}},
    {-40, {"5 6 7 8", "", "9 10 11", "12 13 14", "15 16", "17 18", "", "19 20 21", "22 23", "24 25", "", "26 27 28", "29 30", "32 31", "33 34 35", "36", "37 38", "40 39", "41 42 43", "44"}},
    {-41, {"5 6 7 8", "", "9 10 11 12", "13 14 15", "16 17", "18 19", "", "20 21 22", "23 24", "25 26", "", "27 28 29", "30 31", "33 32", "34 35 36", "37", "38 39", "41 40", "42 43 44", "45"}},
    {-48, {"5 6 7 8", "", "9 10 11", "12 13 14", "15 16", "17 18", "19 20", "21 22 23 24 25", "26 27", "28 29", "30 31", "32 33 34 35 36", "37 38", "40 39", "41 42 43", "44", "45 46", "48 47", "49 50 51", "52"}},
    {-49, {"5 6 7 8", "", "9 10 11 12", "13 14 15", "16 17", "18 19", "20 21", "22 23 24 25 26", "27 28", "29 30", "31 32", "33 34 35 36 37", "38 39", "41 40", "42 43 44", "45", "46 47", "49 48", "50 51 52", "53"}},
    {-58, {"1 2 3 4 5", "6 7 8 9", "13 10 14 11 12", "15 16 17 18", "19 20 21", "22 23 24", "25 26 27", "28 29", "30 31 32", "33 34 35", "36 37 38", "39 40", "42 43 41", "45 44", "46 47 48", "49", "51 52 50", "54 53", "55 56 57", "58"}},
    {-55, {"1 2 3 4 5 6", "", "9 7 10 8", "11 12 13 14 15", "16 17 18", "19 20 21", "22 23 24", "25 26", "27 28 29", "30 31 32", "33 34 35", "36 37", "39 40 38", "42 41", "43 44 45", "46", "48 49 47", "51 50", "52 53 54", "55"}},
    {-53, {"1 2 3 4 5 6", "", "9 7 10 8", "11 12 13 14 15", "16 17", "18 19 20", "21 22 23", "24 25", "26 27", "28 29 30", "31 32 33", "34 35", "37 38 36", "40 39", "41 42 43", "44", "46 47 45", "49 48", "50 51 52", "53"}},
    {-57, {"1 2 3 4 5 6", "", "9 7 10 8", "11 12 13 14 15", "16 17", "18 19 20", "21 22", "23 24 25 26 27", "28 29", "30 31 32", "33 34", "35 36 37 38 39", "41 42 40", "44 43", "45 46 47", "48", "50 51 49", "53 52", "54 55 56", "57"}},
    {55, {"1 2 3 4 5 6", "", "9 7 10 8", "11 12 13 14 15", "16 17 18", "19 20 21", "22 23 24", "25 26", "27 28 29", "30 31 32", "33 34 35", "36 37", "39 40 38", "42 41", "43 44 45", "46", "48 49 47", "51 50", "52 53 54", "55"}},
    {59, {"1 2 3 4 5 6", "", "9 7 10 8", "11 12 13 14 15", "16 17 18", "19 20 21", "22 23", "24 25 26 27 28", "29 30 31", "32 33 34", "35 36", "37 38 39 40 41", "43 44 42", "46 45", "47 48 49", "50", "52 53 51", "55 54", "56 57 58", "59"}},
};
// Number is place + 1 in the order in which IdentifySegments16 adds the markers. FitBones16 looks
// up 4, 6, 8, 10, 12, 15 and 16 by number, so a change to this list or to that order would make it
// fit to the wrong markers.
constexpr int kHandNumbers[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The array has 22 entries so that bone types 1 to 21 index it directly; entries 0 and 4 (the
// neck) are not filled by any column.
struct NumberingRow {
    int code;
    std::array<std::vector<int>, 22> byBone;  // index = bone type
};

// The rows are built on the first call and not changed afterwards, so spans into their vectors
// stay valid for the callers of TemplateMarkerNumbers.
const std::vector<NumberingRow>& NumberingRows() {
    static const std::vector<NumberingRow> rows = [] {
        std::vector<NumberingRow> out;
        for (const NumberingText& text : kNumbering) {
            NumberingRow row{text.code, {}};
            for (int c = 0; c < 20; ++c) {
                const char* p = text.lists[c];
                char* end = nullptr;
                // strtol sets end to p when it finds no further number, which stops the loop.
                // Otherwise p moves past the number just read, and the next call skips the blank.
                for (long n = std::strtol(p, &end, 10); end != p; n = std::strtol(p, &end, 10)) {
                    row.byBone[kNumberingColumns[c]].push_back(static_cast<int>(n));
                    p = end;
                }
            }
            out.push_back(std::move(row));
        }
        // Both hand codes get the same list under bone type 1, because a hand skeleton's one set
        // is numbered as if it were the hip's.
        for (int code : {16, -16}) {
            NumberingRow row{code, {}};
            row.byBone[1].assign(std::begin(kHandNumbers), std::end(kHandNumbers));
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

// Each box lies inside the one before it, and CropToCount stops once few enough markers are left.
// The wide boxes must come first: a marker at x = 2.2 passes the first four and is cut by the
// fifth, which is reached only while there are still too many.
constexpr CropBox kCropBoxes[] = {
    {-4.0f, 4.0f, -0.4f, 3.0f, -4.0f, 4.0f},    {-3.5f, 3.5f, -0.4f, 3.0f, -3.5f, 3.5f},
    {-3.0f, 3.0f, -0.2f, 2.8f, -3.0f, 3.0f},    {-2.5f, 2.5f, -0.2f, 2.5f, -2.5f, 2.5f},
    {-2.0f, 2.0f, -0.2f, 2.2f, -2.0f, 2.0f},    {-1.5f, 1.5f, -0.2f, 2.0f, -1.5f, 1.5f},
};

// Attach orders. The body templates give each set to its own bone in
// increasing bone type (built from the template's sets), the hands of the
// templates with forearms borrowing wrist markers and the finger templates
// giving three hand markers to finger bones; the hand template
// splits its one set over the hand (the root of a hand skeleton, which has no
// hand bone of its own) and the last bone of each finger.
constexpr AttachRow kAttachLeftHand[] = {
    {kBoneHip, kSegLHand, 0, 3, false, 2},  {24, kSegLHand, 3, 2, false, 1},
    {27, kSegLHand, 5, 2, false, 1},        {30, kSegLHand, 7, 2, false, 1},
    {33, kSegLHand, 9, 2, false, 1},        {36, kSegLHand, 11, 2, false, 1},
};
// The bones are the left hand's plus 15 (24 becomes 39), but the segment stays kSegLHand, since
// the record keeps either hand there. As on the left, the rows cover places 0 to 12; places 13 to
// 15, the lone marker and the two knuckles, are attached to no bone.
constexpr AttachRow kAttachRightHand[] = {
    {kBoneHip, kSegLHand, 0, 3, false, 2},  {39, kSegLHand, 3, 2, false, 1},
    {42, kSegLHand, 5, 2, false, 1},        {45, kSegLHand, 7, 2, false, 1},
    {48, kSegLHand, 9, 2, false, 1},        {51, kSegLHand, 11, 2, false, 1},
};

}  // namespace

// The table must follow the order of the Segment enum. An index out of range gives 0, which is no
// bone type, so BoneSegment cannot match it by accident.
int SegmentBone(int segment) {
    static constexpr int kBones[kSegmentCount] = {
        kBoneHead, kBoneChest, kBoneAb, kBoneHip, kBoneLShoulder, kBoneRShoulder, kBoneLUArm,
        kBoneRUArm, kBoneLFArm, kBoneRFArm, kBoneLHand, kBoneRHand, kBoneLThigh, kBoneRThigh,
        kBoneLShin, kBoneRShin, kBoneLFoot, kBoneRFoot, kBoneLToe, kBoneRToe};
    return segment >= 0 && segment < kSegmentCount ? kBones[segment] : 0;
}

int BoneSegment(int boneType) {
    for (int s = 0; s < kSegmentCount; ++s) {
        if (SegmentBone(s) == boneType) return s;
    }
    return -1;
}

// The pointer leads into the constant table, so it stays valid and the caller does not own it. An
// unknown code gives null.
const SkeletonTemplate* FindTemplate(int code) {
    for (const SkeletonTemplate& t : kTemplates) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

std::span<const SkeletonTemplate> Templates() { return kTemplates; }

// An unknown code, a bone type outside 1 to 21 and a bone without a list all give an empty span,
// so a caller cannot tell these cases apart.
std::span<const int> TemplateMarkerNumbers(int code, int boneType) {
    if (boneType < 1 || boneType > 21) return {};
    for (const NumberingRow& row : NumberingRows()) {
        if (row.code == code) return row.byBone[boneType];
    }
    return {};
}

// Codes come in the order of the numbering rows, with 16 and -16 last, which is not the order of
// Templates().
std::span<const int> NumberingCodes() {
    static const std::vector<int> codes = [] {
        std::vector<int> out;
        for (const NumberingRow& row : NumberingRows()) out.push_back(row.code);
        return out;
    }();
    return codes;
}

// Despite its name, segment is a bone type here: it goes straight to TemplateMarkerNumbers, and
// the hand template passes 1. The set is a view, so the IDs are written to the caller's own
// markers.
void AssignTemplateMarkerIDs(int code, int skeletonId, int segment, CMarkerSet& set) {
    // The low 16 bits of the skeleton ID go above the marker number: skeleton 2 and number 15 give
    // 0x2000F. FitBones16 builds its lookup keys the same way, so both must change together.
    // Unsigned arithmetic keeps the shift defined when the top bit is set.
    const std::uint32_t base = (static_cast<std::uint32_t>(skeletonId) & 0xFFFFu) << 16;
    const std::span<const int> numbers = TemplateMarkerNumbers(code, segment);
    // When the sizes differ, only the common part is numbered, and surplus markers keep the IDs
    // they had.
    const int n = std::min(static_cast<int>(numbers.size()), set.GetSize());
    for (int i = 0; i < n; ++i) {
        set[i]->id = static_cast<int>(base | static_cast<std::uint32_t>(numbers[i]));
    }
}

// The count is the length of the numbering list, so it follows the table without a second set of
// figures: the chest gives 4 for -37 and 3 for 36.
int SegmentCount(const SkeletonTemplate& t, int segment) {
    if (!HasSegment(t, segment)) return 0;
    // The hand template's one set is numbered as segment 1.
    const int bone = t.segments == kGroupHand ? kBoneHip : SegmentBone(segment);
    return static_cast<int>(TemplateMarkerNumbers(t.code, bone).size());
}

std::span<const CropBox> CropBoxes() { return kCropBoxes; }

std::span<const AttachRow> AttachOrder(int code) {
    if (code == 16) return kAttachLeftHand;
    if (code == -16) return kAttachRightHand;
    static const std::vector<std::pair<int, std::vector<AttachRow>>> bodies = [] {
        std::vector<std::pair<int, std::vector<AttachRow>>> orders;
        for (const SkeletonTemplate& t : kTemplates) {
            if (t.code == 16 || t.code == -16) continue;
            const bool fingers = CSkeleton::HasFingers(t.code);
            const bool forearms = HasSegment(t, kSegLFArm);
            std::vector<AttachRow> rows;
            // Walking the bone types upwards yields the rows in increasing bone order. Neck has no
            // segment and is skipped, as are segments the template lacks.
            for (int bone = 1; bone <= 21; ++bone) {
                const int segment = BoneSegment(bone);
                if (segment < 0 || !HasSegment(t, segment)) continue;
                const bool hand = bone == kBoneLHand || bone == kBoneRHand;
                // The places rely on the order made by OrderFingerHand: two knuckles, thumb,
                // index, little finger. For -49 the left hand gives bone 9 places 0 and 1 plus one
                // borrowed forearm marker, then bones 22, 25 and 34 one marker each. Subtracting 2
                // from the segment reaches the forearm of the same side, because the enum lists
                // left and right in pairs.
                if (hand && fingers) {
                    // The hand holds its two knuckle markers and borrows the
                    // forearm's wrist marker (59 both its markers); thumb,
                    // index and little finger each hold one marker on their
                    // first joint.
                    const int firstFinger = bone == kBoneLHand ? 22 : 37;
                    rows.push_back({bone, segment, 0, 2, false, 0});
                    rows.push_back({bone, segment - 2, 0, t.code == 59 ? 2 : 1, true, 0});
                    rows.push_back({firstFinger, segment, 2, 1, false, 0});
                    rows.push_back({firstFinger + 3, segment, 3, 1, false, 0});
                    rows.push_back({firstFinger + 12, segment, 4, 1, false, 0});
                    continue;
                }
                // A count of -1 stands for the whole set, whatever its size in this template.
                rows.push_back({bone, segment, 0, -1, false, 0});
                // The alternate hands borrow the forearm's two wrist markers.
                if (hand && forearms) rows.push_back({bone, segment - 2, 0, 2, true, 0});
                if (t.code == -55 && bone == kBoneChest) {
                    // JW: each shoulder's back marker belongs to the chest and
                    // is borrowed by its shoulder.
                    rows.push_back({bone, kSegLShoulder, 2, 1, false, 0});
                    rows.push_back({bone, kSegRShoulder, 2, 1, false, 0});
                }
                if (t.code == -55 && (bone == kBoneLShoulder || bone == kBoneRShoulder)) {
                    // The last row is still the shoulder's own, as neither the hand nor the chest
                    // branch ran for this bone. Its -1 is cut to places 0 and 1, so that place 2,
                    // already given to the chest, appears here only as borrowed. On the left,
                    // numbers 16 and 17 stay with the shoulder and 18 is shared.
                    rows.back().count = 2;
                    rows.push_back({bone, segment, 2, 1, true, 0});
                }
            }
            orders.emplace_back(t.code, std::move(rows));
        }
        return orders;
    }();
    // Binding by reference matters: the returned span points into the static vector, whereas a
    // copy would be destroyed on return.
    for (const auto& [c, rows] : bodies) {
        if (c == code) return rows;
    }
    return {};
}

}  // namespace SkeletonSolver
