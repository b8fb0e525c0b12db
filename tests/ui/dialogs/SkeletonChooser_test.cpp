/*
 * Checks the rules that decide which marker sets the skeleton chooser lists and when the list must
 * be filled again. Text naming custom sets is parsed into flags; these and the availability of
 * fingers, judged from camera window sizes, go into MarkerSetEntries, and ChooserNeedsRefill later
 * compares the listed codes with the present state. A last test covers the counting of a subject's
 * markers among strays. The functions are called with plain values, so no dialog or camera is
 * made.
 */
#include "ui/dialogs/SkeletonChooser.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace SkeletonChooser;

QStringList Texts(const std::vector<Entry>& entries) {
    QStringList texts;
    for (const Entry& e : entries) texts << e.text;
    return texts;
}
std::vector<int> Codes(const std::vector<Entry>& entries) {
    std::vector<int> codes;
    for (const Entry& e : entries) codes.push_back(e.code);
    return codes;
}

TEST(SkeletonChooser, CustomMarkerSetsAreParsedLooselyAndOtherTextIgnored) {
    // Spaces and tabs around a name, its case and empty pieces don't matter, so wk58 and qj59 are
    // found. The name itself must be whole: "QJ5" is cut short and "JV 53" has a space inside, and
    // neither turns a set on.
    const AlternateSets sets = ParseCustomMarkerSets(QStringLiteral(" wk58 ,, ,\tqj59 ,QJ5,JV 53"));
    EXPECT_EQ(sets.count, 2);
    EXPECT_TRUE(sets.enabled[kWK58]);
    EXPECT_TRUE(sets.enabled[kQJ59]);
    // Counts the flags themselves, so a set turned on by mistake shows up even if the count field
    // says 2.
    EXPECT_EQ(std::count(sets.enabled.begin(), sets.enabled.end(), true), 2);
    EXPECT_EQ(ParseCustomMarkerSets(QString()).count, 0);
    EXPECT_EQ(ParseCustomMarkerSets(QStringLiteral("JW55,JV53,JV57,QJ55")).count, 4);
    // The count is of the sets turned on: one named twice counts once.
    EXPECT_EQ(ParseCustomMarkerSets(QStringLiteral("WK58, wk58,QJ59")).count, 2);
}

TEST(SkeletonChooser, EntriesFollowTheFingersAndTheEnabledAlternates) {
    const QString product = QStringLiteral("Tarvex");
    const std::vector<Entry> plain = MarkerSetEntries(product, false, {});
    EXPECT_EQ(Texts(plain),
              (QStringList{QStringLiteral("Choose Markerset..."), QStringLiteral("Tarvex Markersets"),
                           QStringLiteral("    Baseline (37)"), QStringLiteral("    Baseline + Hinged Toe (41)"),
                           QStringLiteral("Legacy Markersets"), QStringLiteral("    Baseline (36)"),
                           QStringLiteral("    Baseline + Hinged Toe (40)"), QStringLiteral("    Baseline (34)"),
                           QStringLiteral("    Baseline + Hinged Toe (38)")}));
    // The prompt and the headings carry code 0. For a real entry the number is the marker count in
    // its text, and the sign keeps apart lists that could share a count: the legacy Baseline (36)
    // is 36, while -36 is another template.
    EXPECT_EQ(Codes(plain), (std::vector<int>{0, 0, -37, -41, 0, 36, 40, 34, 38}));

    const AlternateSets every = ParseCustomMarkerSets(QStringLiteral("WK58,JW55,JV53,JV57,QJ55,QJ59"));
    const struct {
        bool fingers;
        // All six alternates are enabled in both cases, but -57 and 59 are finger variants:
        // without fingers four codes remain, with fingers six.
        std::vector<int> alternateCodes;
    } cases[] = {{false, {-58, -55, -53, 55}}, {true, {-58, -55, -53, -57, 55, 59}}};
    for (const auto& c : cases) {
        const std::vector<Entry> entries = MarkerSetEntries(product, c.fingers, every);
        const auto heading = std::find_if(entries.begin(), entries.end(),
                                          [](const Entry& e) { return e.text == QStringLiteral("Alternate Markersets"); });
        // Must stop the test here: without a heading, heading + 1 would step past the end of the
        // vector.
        ASSERT_NE(heading, entries.end());
        std::vector<int> after;
        // Takes all entries down to the end of the list, so the check also fails if anything else
        // follows the alternates.
        for (auto it = heading + 1; it != entries.end(); ++it) after.push_back(it->code);
        EXPECT_EQ(after, c.alternateCodes) << c.fingers;
        const bool has49 = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.code == -49; });
        EXPECT_EQ(has49, c.fingers);
    }
    // QJ59 alone without fingers: the heading stands over nothing.
    const std::vector<Entry> qj59 = MarkerSetEntries(product, false, ParseCustomMarkerSets(QStringLiteral("qj59")));
    EXPECT_EQ(qj59.back().text, QStringLiteral("Alternate Markersets"));
}

TEST(SkeletonChooser, FingersNeedACameraWindowOfAThousandPixelsEachWay) {
    const struct {
        std::vector<std::array<int, 2>> sizes;
        bool fingers;
    } cases[] = {
        {{}, false},
        {{{1280, 1024}}, true},
        {{{999, 1024}}, false},
        {{{1280, 800}, {640, 1024}}, true},  // the largest width and height, each of its own camera
        {{{640, 480}, {800, 600}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(FingerTemplatesAvailable(c.sizes), c.fingers) << c.sizes.size();
}

TEST(SkeletonChooser, RefillWhenFingersOrAlternatesNoLongerMatchTheList) {
    const AlternateSets none;
    const AlternateSets wk = ParseCustomMarkerSets(QStringLiteral("WK58"));
    // Gives the codes of a list filled in the given state. Each check below pairs such an old list
    // with the present state, and the codes are all ChooserNeedsRefill learns about the old one.
    const auto codes = [](bool fingers, const AlternateSets& sets) {
        return Codes(MarkerSetEntries(QStringLiteral("Tarvex"), fingers, sets));
    };
    EXPECT_FALSE(ChooserNeedsRefill(codes(false, none), false, none));
    EXPECT_TRUE(ChooserNeedsRefill(codes(false, none), true, none));   // a big camera came
    EXPECT_TRUE(ChooserNeedsRefill(codes(true, none), false, none));   // it went
    EXPECT_TRUE(ChooserNeedsRefill(codes(false, none), false, wk));    // alternates enabled, none listed
    EXPECT_FALSE(ChooserNeedsRefill(codes(false, wk), false, wk));
    // Only QJ59 enabled without fingers: nothing can be listed, and the list
    // stays (with the user's choice) until a big camera comes.
    const AlternateSets qj59 = ParseCustomMarkerSets(QStringLiteral("QJ59"));
    EXPECT_FALSE(ChooserNeedsRefill(codes(false, qj59), false, qj59));
    EXPECT_TRUE(ChooserNeedsRefill(codes(false, qj59), true, qj59));
    // Now 59 is in the list, so the enabled set is shown and a second refill would only lose the
    // user's choice.
    EXPECT_FALSE(ChooserNeedsRefill(codes(true, qj59), true, qj59));
}

TEST(SkeletonChooser, SubjectMarkersAreCountedInNarrowingBoxes) {
    using Markers = std::vector<std::array<float, 3>>;
    // 37 markers of a subject within 1.5 m of the origin, up to 2 m high.
    Markers subject;
    // x runs from -1.4 to 1.12 m and the height from 0 to 1.8 m, so the whole subject stays within
    // the limits given above.
    for (int i = 0; i < 37; ++i)
        subject.push_back({-1.4f + 0.07f * static_cast<float>(i), 0.05f * static_cast<float>(i % 40), 0.3f});
    // Appends to a copy, so each case starts from the same 37 markers.
    const auto with = [&](const Markers& more) {
        Markers all = subject;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    Markers far;  // 23 stray markers 5 m and more along x
    for (int i = 0; i < 23; ++i) far.push_back({5.0f + 0.1f * static_cast<float>(i), 1.0f, 0.0f});
    Markers nearby;  // 10 markers 1.8 m out: inside every box but the last
    for (int i = 0; i < 10; ++i) nearby.push_back({1.8f, 1.0f, 0.1f * static_cast<float>(i)});
    Markers high;  // 5 markers at 2.6 m: dropped by the fourth box
    for (int i = 0; i < 5; ++i) high.push_back({0.0f, 2.6f, 0.1f * static_cast<float>(i)});

    // A narrower box counts only while it still holds the needed number. With the nearby markers
    // there are 47; the last box would leave 37, fewer than the 40 needed, so 47 stands. With the
    // high ones 42 shrink to 37, which is still enough. If even the full set is too small, its own
    // count comes back (37 for 41 needed), while a need of 0 gives 0 whatever is in view.
    const struct {
        const char* name;
        Markers markers;
        int needed;
        int counted;
    } cases[] = {
        {"no template", with(far), 0, 0},
        {"strays far out", with(far), 37, 37},
        {"the subject alone", subject, 37, 37},
        {"too few for the last box: the previous count", with(nearby), 40, 47},
        {"narrowed as far as it holds", with(high), 37, 37},
        {"fewer markers than needed", subject, 41, 37},
    };
    for (const auto& c : cases) EXPECT_EQ(CountSubjectMarkers(c.markers, c.needed), c.counted) << c.name;
}

}  // namespace
