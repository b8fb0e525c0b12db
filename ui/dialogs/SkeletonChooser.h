#pragma once

// The skeleton page's choices without its widgets: the marker-set chooser's
// entries for the finger templates and alternate marker sets available, the
// "CustomMarkerSet" setting that enables the alternates, when the chooser must
// be refilled, and how many markers of the scene count as the subject's.
// Plain functions and values, any thread.

#include <QString>

#include <array>
#include <vector>

namespace SkeletonChooser {

// The alternate marker sets, in the order of their flags.
enum Alternate : int { kWK58, kJW55, kJV53, kJV57, kQJ55, kQJ59, kAlternateCount };

struct AlternateSets {
    std::array<bool, kAlternateCount> enabled{};
    int count = 0;  // number of flags set
};

// Parses a comma-separated list ("wk58, QJ59,,"): parts trimmed and compared
// without regard to case; anything else is ignored.
AlternateSets ParseCustomMarkerSets(const QString& text);

struct Entry {
    QString text;
    int code;  // 0 for "Choose Markerset..." and the headings
};
// The chooser's entries, "Choose Markerset..." first; productName heads the
// first group.
std::vector<Entry> MarkerSetEntries(const QString& productName, bool fingers, const AlternateSets& alternates);

// Finger templates need a camera window of at least 1000 x 1000 pixels
// (largest width and largest height over all cameras, taken separately).
bool FingerTemplatesAvailable(const std::vector<std::array<int, 2>>& windowSizes);

// True when the listed codes no longer fit: the finger availability differs
// from whether finger templates are listed, or alternates that can be listed
// are enabled but none is listed.
bool ChooserNeedsRefill(const std::vector<int>& listedCodes, bool fingers, const AlternateSets& alternates);

// The subject's markers among all current markers (x, y, z in metres): the
// count of markers left after narrowing boxes while at least needed remain.
int CountSubjectMarkers(const std::vector<std::array<float, 3>>& markers, int needed);

}  // namespace SkeletonChooser
