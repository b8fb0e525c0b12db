/*
 * Decides what the marker-set chooser offers and when it has to be filled again. The alternates'
 * flags and the finger availability are inputs of both MarkerSetEntries and ChooserNeedsRefill,
 * which must agree on what can be listed. An entry's code has the marker count as its absolute
 * value, and its sign tells apart sets of equal size such as 55 and -55. CountSubjectMarkers works
 * apart from these, on marker positions.
 */
#include "ui/dialogs/SkeletonChooser.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace SkeletonChooser {

AlternateSets ParseCustomMarkerSets(const QString& text) {
    // The order must match the Alternate enum, since the index found here is used as the flag's
    // index.
    static const char* const kNames[kAlternateCount] = {"WK58", "JW55", "JV53", "JV57", "QJ55", "QJ59"};
    AlternateSets sets;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        for (int i = 0; i < kAlternateCount; ++i) {
            // A set named twice counts once.
            if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0 &&
                !sets.enabled[static_cast<std::size_t>(i)]) {
                sets.enabled[static_cast<std::size_t>(i)] = true;
                ++sets.count;
            }
        }
    }
    return sets;
}

std::vector<Entry> MarkerSetEntries(const QString& productName, bool fingers, const AlternateSets& alternates) {
    const auto on = [&](Alternate a) { return alternates.enabled[static_cast<std::size_t>(a)]; };
    std::vector<Entry> entries = {
        {QStringLiteral("Choose Markerset..."), 0},
        {productName + QStringLiteral(" Markersets"), 0},
        {QStringLiteral("    Baseline (37)"), -37},
        {QStringLiteral("    Baseline + Hinged Toe (41)"), -41},
    };
    if (fingers) entries.push_back({QStringLiteral("    Baseline + Hinged Toe + Fingers (49)"), -49});
    entries.push_back({QStringLiteral("Legacy Markersets"), 0});
    entries.push_back({QStringLiteral("    Baseline (36)"), 36});
    entries.push_back({QStringLiteral("    Baseline + Hinged Toe (40)"), 40});
    entries.push_back({QStringLiteral("    Baseline (34)"), 34});
    entries.push_back({QStringLiteral("    Baseline + Hinged Toe (38)"), 38});
    if (alternates.count > 0) entries.push_back({QStringLiteral("Alternate Markersets"), 0});
    if (on(kWK58)) entries.push_back({QStringLiteral("    Alternate Markerset WK (58)"), -58});
    if (on(kJW55)) entries.push_back({QStringLiteral("    Alternate Markerset JW (55)"), -55});
    if (on(kJV53)) entries.push_back({QStringLiteral("    Alternate Markerset JV (53)"), -53});
    // The two alternates with fingers also need the finger templates, a rule ChooserNeedsRefill
    // repeats when it counts what can be listed.
    if (on(kJV57) && fingers) entries.push_back({QStringLiteral("    Alternate Markerset JV & Fingers (57)"), -57});
    if (on(kQJ55)) entries.push_back({QStringLiteral("    Alternate Markerset QJ (55)"), 55});
    if (on(kQJ59) && fingers) entries.push_back({QStringLiteral("    Alternate Markerset QJ & Fingers (59)"), 59});
    return entries;
}

bool FingerTemplatesAvailable(const std::vector<std::array<int, 2>>& windowSizes) {
    // Windows of 1200 x 800 and 800 x 1200 pass together, as both maxima are 1200; without cameras
    // both stay 0 and the answer is no.
    int width = 0, height = 0;
    for (const auto& size : windowSizes) {
        width = std::max(width, size[0]);
        height = std::max(height, size[1]);
    }
    return !windowSizes.empty() && width >= 1000 && height >= 1000;
}

bool ChooserNeedsRefill(const std::vector<int>& listedCodes, bool fingers, const AlternateSets& alternates) {
    const auto listed = [&](std::initializer_list<int> codes) {
        return static_cast<int>(std::count_if(listedCodes.begin(), listedCodes.end(), [&](int code) {
            return std::find(codes.begin(), codes.end(), code) != codes.end();
        }));
    };
    // These codes must include the finger codes MarkerSetEntries gives out, or a chooser just
    // filled with them would look out of date again.
    const bool fingersListed = listed({59, -57, -49, -48}) > 0;
    const int alternatesListed = listed({55, 59, -58, -57, -55, -53});
    // Only the alternates that can be listed now count: QJ59 or JV57 alone,
    // without finger templates, would otherwise refill the chooser (and drop
    // the user's choice) at every check.
    int listable = 0;
    for (int a = 0; a < kAlternateCount; ++a) {
        const bool needsFingers = a == kJV57 || a == kQJ59;
        if (alternates.enabled[static_cast<std::size_t>(a)] && (fingers || !needsFingers)) ++listable;
    }
    // One listed alternate is enough: enabling a second one later does not by itself ask for a
    // refill.
    return !(fingers == fingersListed && (alternatesListed > 0 || listable == 0));
}

int CountSubjectMarkers(const std::vector<std::array<float, 3>>& markers, int needed) {
    if (needed == 0) return 0;
    struct Box {
        float xz, yLow, yHigh;
    };
    static constexpr Box kBoxes[] = {{4.0f, -0.4f, 3.0f}, {3.5f, -0.4f, 3.0f}, {3.0f, -0.3f, 2.8f},
                                     {2.5f, -0.2f, 2.5f}, {2.0f, -0.2f, 2.0f}, {1.5f, -0.2f, 2.0f}};
    // Each box lies inside the one before, so the count never rises. With 45 markers and 37
    // needed, boxes holding 41 and then 37 give 37; if the second held 35, the loop would stop and
    // 41 would stand. When there are fewer markers than needed, their full number is returned.
    int count = static_cast<int>(markers.size());
    for (const Box& box : kBoxes) {
        if (count == needed) break;
        const int inside = static_cast<int>(std::count_if(markers.begin(), markers.end(), [&](const auto& m) {
            return m[0] >= -box.xz && m[0] <= box.xz && m[2] >= -box.xz && m[2] <= box.xz && m[1] >= box.yLow &&
                   m[1] <= box.yHigh;
        }));
        if (inside < needed) break;
        count = inside;
    }
    return count;
}

}  // namespace SkeletonChooser
