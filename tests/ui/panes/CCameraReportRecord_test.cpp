/*
 * Checks the camera rows and group rows of the camera report, and the settings block (`current`)
 * behind each row. The first tests fill a block from a camera model's facts and a preset number,
 * then copy values between blocks. The row tests follow one cycle: set `current`, call
 * CreateItems, let UpdateItems write the cells, then change cells and let ReadItems carry them
 * back. The rest covers the order of rows, by name and by column, and the limits of the icon
 * index. Most expectations turn on whether the row is a group or a camera, as the two show and
 * lock the same field differently.
 */
#include "ui/panes/CCameraReportRecord.h"

#include <QColor>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using R = CCameraReportRecord;

// ---- preset values by revision ----

struct PresetCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters that googletest accepts there.
    const char* name;
    int revision;
    int preset;
    int frameRate, exposure, mode, mjpegQuality;
    int imageVideoType, trackingVideoType;
    int maxImageFrameRate;
    int frameRateControl;  // for a camera block
};

class PresetValues : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetValues, ModelAndPreset) {
    const PresetCase& c = GetParam();
    CameraModelFacts facts;
    facts.revision = c.revision;
    // Not a plain upper limit for maxImageFrameRate: with the same 250 here, revisions 11, 14 and
    // 26 expect 125, 120 and 180, and revision 30 expects 350.
    facts.maximumFrameRate = 250;
    CameraPresetSettings block;
    // An id below the group base makes this a camera's block, which matters for frameRateControl:
    // a group block gets 0 even where the model would give a camera 1.
    block.id = 3;
    FillPresetValues(facts, c.preset, block);
    EXPECT_EQ(block.frameRate, c.frameRate);
    EXPECT_EQ(block.exposure, c.exposure);
    EXPECT_EQ(block.mode, c.mode);
    EXPECT_EQ(block.mjpegQuality, c.mjpegQuality);
    EXPECT_EQ(block.imageVideoType, c.imageVideoType);
    EXPECT_EQ(block.trackingVideoType, c.trackingVideoType);
    EXPECT_EQ(block.maxImageFrameRate, c.maxImageFrameRate);
    EXPECT_EQ(block.frameRateControl, c.frameRateControl);
    // These two limits are expected to be the same for every revision and preset in the table, so
    // they are not columns of it.
    EXPECT_EQ(block.maxThreshold, 255);
    EXPECT_EQ(block.maxIntensity, 15);
}

// Presets 0, 1 and 2 are the Tracking, Reference and Aiming rows. Only preset 0 expects mode 1,
// and only preset 2 lowers the MJPEG quality to 25, whatever the revision. Frame rate and exposure
// depend on both: revision 21 goes from 120 and 500 for Tracking to 30 and 15000 for Aiming.
// Revision 5 stands for a model without values of its own.
INSTANTIATE_TEST_SUITE_P(
    Revisions, PresetValues,
    ::testing::Values(
        PresetCase{"Rev7Tracking", 7, 0, 100, 50, 1, 100, 1, 4, 250, 0},
        PresetCase{"Rev7Reference", 7, 1, 50, 300, 0, 100, 1, 4, 250, 0},
        PresetCase{"Rev7Aiming", 7, 2, 25, 60, 0, 25, 1, 4, 250, 0},
        PresetCase{"Rev11Tracking", 11, 0, 120, 500, 1, 100, 6, 4, 125, 1},
        PresetCase{"Rev11Reference", 11, 1, 30, 33133, 0, 100, 6, 4, 125, 1},
        PresetCase{"Rev11Aiming", 11, 2, 30, 3000, 0, 25, 6, 4, 125, 1},
        PresetCase{"Rev12Aiming", 12, 2, 25, 60, 0, 25, 6, 4, 250, 0},
        PresetCase{"Rev14Tracking", 14, 0, 120, 50, 1, 100, 6, 4, 120, 0},
        PresetCase{"Rev21Tracking", 21, 0, 120, 500, 1, 100, 6, 2, 250, 1},
        PresetCase{"Rev21Reference", 21, 1, 120, 7500, 0, 100, 6, 2, 250, 1},
        PresetCase{"Rev21Aiming", 21, 2, 30, 15000, 0, 25, 6, 2, 250, 1},
        PresetCase{"Rev26Reference", 26, 1, 30, 33133, 0, 100, 1, 2, 180, 1},
        PresetCase{"Rev30Aiming", 30, 2, 30, 33133, 0, 25, 6, 2, 350, 0},
        PresetCase{"Rev9Tracking", 9, 0, 120, 50, 1, 100, 6, 4, 250, 0},
        PresetCase{"OtherAiming", 5, 2, 50, 300, 0, 25, 6, 4, 250, 0}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

TEST(FillPresetValues, CustomKeepsTheValuesAndFlagsFollowTheModel) {
    CameraModelFacts facts;
    facts.revision = 21;
    facts.hubType = 1;
    facts.aec = true;
    CameraPresetSettings block;
    block.frameRate = 77;
    block.exposure = 1234;
    block.mode = 0;
    block.id = R::kGroupIdBase + 2;  // a group block gets no frame-rate control
    FillPresetValues(facts, CameraPreset::kCustom, block);
    EXPECT_EQ(block.frameRate, 120);  // the model's own value comes first
    block.frameRate = 77;
    FillPresetValues(facts, CameraPreset::kCustom, block);
    EXPECT_EQ(block.mode, 0);
    // Comes from hubType 1, as autoExposure comes from aec; the preset has no part in either.
    EXPECT_EQ(block.intensityFixed, 1);
    EXPECT_EQ(block.autoExposure, 1);
    // The table expects 1 for a camera block of this same revision 21; the group id alone turns it
    // to 0.
    EXPECT_EQ(block.frameRateControl, 0);
    // The block still holds intensityFixed 1 from the call before, so this shows that the flag is
    // written afresh on each fill and also cleared, not just set.
    facts.hubType = 2;
    FillPresetValues(facts, CameraPreset::kCustom, block);
    EXPECT_EQ(block.intensityFixed, 0);
}

TEST(CameraPresetSettings, CopyValuesLeavesNamesIdsAndFlags) {
    CameraPresetSettings from;
    from.frameRate = 120;
    from.exposure = 300;
    from.threshold = 150;
    from.intensity = 9;
    from.mode = 0;
    from.mjpegQuality = 75;
    from.minFrameRate = 30;
    from.maxImageFrameRate = 180;
    from.trackingVideoType = 2;
    // These four differ from what the target holds, so a copy that took one of them along would
    // fail the last four checks.
    from.shortName = QStringLiteral("7");
    from.id = 9;
    from.status = 3;
    from.autoExposure = 1;
    CameraPresetSettings to;
    to.shortName = QStringLiteral("Group3");
    to.id = 1002;
    to.CopyValuesFrom(from);
    EXPECT_EQ(to.frameRate, 120);
    EXPECT_EQ(to.exposure, 300);
    EXPECT_EQ(to.threshold, 150);
    EXPECT_EQ(to.intensity, 9);
    EXPECT_EQ(to.mode, 0);
    EXPECT_EQ(to.mjpegQuality, 75);
    EXPECT_EQ(to.minFrameRate, 30);
    EXPECT_EQ(to.maxImageFrameRate, 180);
    EXPECT_EQ(to.trackingVideoType, 2);
    EXPECT_EQ(to.shortName, QStringLiteral("Group3"));
    EXPECT_EQ(to.id, 1002);
    EXPECT_EQ(to.status, 0);
    EXPECT_EQ(to.autoExposure, 0);
}

// ---- cells ----

TEST(CCameraReportRecord, GroupCellsShowCountsMasterAndMixedValues) {
    R group(true);
    // The leading control character is part of the stored name but must not reach the caption. The
    // hex escape ends at the T, which is no hex digit; a name starting with A to F would be
    // swallowed by it.
    group.current.shortName = QStringLiteral("\x1CTracking");
    group.current.master = true;
    group.current.frameRate = 100;
    group.current.exposure = 0;  // cameras differ
    group.current.threshold = 200;
    group.current.intensity = 15;
    group.SetChildCameraCount(3);
    group.CreateItems();
    group.UpdateItems();
    EXPECT_EQ(group.Caption(R::kName), QStringLiteral("Tracking (3) (Master)"));
    EXPECT_EQ(group.Caption(R::kFps), QStringLiteral("100"));
    EXPECT_EQ(group.Caption(R::kExp), QStringLiteral("- -"));
    EXPECT_EQ(group.Caption(R::kThr), QStringLiteral("200"));
    // An invalid value, unlike Qt::Unchecked, makes a Qt view draw no check box at all, so a group
    // row has none.
    EXPECT_FALSE(group.Data(R::kEnabled, Qt::CheckStateRole).isValid());
    // Its Enabled and Name cells' blank tips open no tip box.
    EXPECT_FALSE(group.Data(R::kEnabled, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(group.Data(R::kName, Qt::ToolTipRole).isValid());
    EXPECT_EQ(group.Data(R::kName, Qt::ForegroundRole).value<QColor>(), QColor(0xF5, 0xF5, 0xF5));

    // External sync hides the number behind a word and locks the cell, while current.frameRate
    // stays 100 underneath.
    group.current.frameRateControl = 2;
    group.UpdateItems();
    EXPECT_EQ(group.Caption(R::kFps), QStringLiteral("ext"));
    EXPECT_EQ(group.ToolTip(R::kFps), QStringLiteral("Framerate controlled by external sync"));
    EXPECT_TRUE(group.IsReadOnly(R::kFps));
    EXPECT_FALSE(group.IsEditable(R::kFps));

    // Reading back cuts the group name before its first blank and keeps the
    // values behind "ext" and "- -".
    group.ReadItems();
    // The caption reads "Tracking (3) (Master)", without the control character, so the name read
    // back must regain it as well as lose the count and the master mark.
    EXPECT_EQ(group.current.shortName, QStringLiteral("\x1CTracking"));
    EXPECT_EQ(group.current.frameRate, 100);
    EXPECT_EQ(group.current.exposure, 0);
}

TEST(CCameraReportRecord, CameraCellsReadOnlyStatesAndColours) {
    R camera(false);
    camera.current.shortName = QStringLiteral("12");
    camera.current.frameRate = 120;
    camera.current.exposure = 0;
    camera.CreateItems();
    camera.UpdateItems();
    EXPECT_EQ(camera.Caption(R::kExp), QStringLiteral("0"));  // cameras show 0 as it is
    EXPECT_TRUE(camera.IsEditable(R::kFps));
    EXPECT_TRUE(camera.IsEditable(R::kLed));
    EXPECT_FALSE(camera.IsEditable(R::kName));
    EXPECT_EQ(camera.Data(R::kEnabled, Qt::CheckStateRole).toInt(), Qt::Checked);

    // Each flag locks one cell: frameRateControl the frame rate, autoExposure the exposure,
    // intensityFixed the LED value. The threshold has no such flag and stays editable. Value 1
    // sends the user to the parent group, whereas 2 in the group test means external sync.
    camera.current.frameRateControl = 1;
    camera.current.autoExposure = 1;
    camera.current.intensityFixed = 1;
    camera.current.reconstruction = false;
    camera.current.mode = 0;
    camera.UpdateItems();
    EXPECT_EQ(camera.ToolTip(R::kFps), QStringLiteral("Select parent group to change camera framerate"));
    EXPECT_FALSE(camera.IsEditable(R::kFps));
    EXPECT_FALSE(camera.IsEditable(R::kExp));
    EXPECT_TRUE(camera.IsEditable(R::kThr));
    EXPECT_FALSE(camera.IsEditable(R::kLed));
    EXPECT_EQ(camera.TextColor(R::kFps), QColor(0x3E, 0x3E, 0x3E));
    EXPECT_EQ(camera.ReconIcon(), 12);
    EXPECT_EQ(camera.ToolTip(R::kRecon), QStringLiteral("3D reconstruction disabled"));
    EXPECT_EQ(camera.Data(R::kRecon, Qt::ToolTipRole).toString(), QStringLiteral("3D reconstruction disabled"));
    // The Name cell's blank tip opens no tip box.
    EXPECT_FALSE(camera.Data(R::kName, Qt::ToolTipRole).isValid());
    // The button state is not the mode number itself: mode 0 gives state 1.
    EXPECT_EQ(camera.ModButtonState(), 1);
    camera.current.mode = 2;  // mixed leaves the button
    camera.UpdateItems();
    EXPECT_EQ(camera.ModButtonState(), 1);

    // A disabled camera's whole row is dark grey.
    ASSERT_TRUE(camera.SetCheckState(R::kEnabled, false));
    for (int column = R::kEnabled; column < R::kColumnCount; ++column)
        EXPECT_EQ(camera.TextColor(column), QColor(0x3E, 0x3E, 0x3E)) << column;
    // Changes the cell's text only; ReadItems turns it into the number 180, and the cleared check
    // box into enabled 0.
    camera.SetCaption(R::kThr, QStringLiteral("180"));
    camera.ReadItems();
    EXPECT_EQ(camera.current.enabled, 0);
    EXPECT_EQ(camera.current.threshold, 180);
}

TEST(CCameraReportRecord, NameOrderIsNumericAndStrict) {
    std::vector<std::unique_ptr<R>> rows;
    auto add = [&rows](const char* name, int id) {
        auto row = std::make_unique<R>(false);
        row->current.shortName = QString::fromLatin1(name);
        row->current.id = id;
        row->CreateItems();
        rows.push_back(std::move(row));
    };
    // As text "10" would come first; as numbers the order is 2, 7, 7, 10. The two rows named 7 are
    // added with id 4 before id 3, so only a tie-break by id gives the expected 2, 3, 4, 1.
    add("10", 1);
    add("2", 2);
    add("7", 4);
    add("7", 3);
    std::vector<R*> order;
    for (auto& row : rows) order.push_back(row.get());
    std::sort(order.begin(), order.end(), [](R* a, R* b) { return R::NameLess(*a, *b); });
    std::vector<int> ids;
    for (R* row : order) ids.push_back(row->current.id);
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 4, 1}));
    // Equal rows are equal (irreflexive), as a sort requires.
    EXPECT_FALSE(R::NameLess(*rows[2], *rows[2]));

    R group(true);
    group.current.shortName = QStringLiteral("Group3");
    group.CreateItems();
    // A group comes before a camera whatever their names; both directions are checked because a
    // sort needs them to agree.
    EXPECT_TRUE(R::NameLess(group, *rows[0]));
    EXPECT_FALSE(R::NameLess(*rows[0], group));
}

// The report's order by column, between two cameras and between groups.
TEST(CCameraReportRecord, SortOrderByColumn) {
    R on(false), off(false);
    for (R* row : {&on, &off}) {
        row->current.shortName = QStringLiteral("4");
        // With equal names the ids decide the Name column: `off` has 2 against 1 and so sorts
        // after `on`.
        row->current.id = row == &on ? 1 : 2;
    }
    off.current.enabled = 0;
    on.current.exposure = 500;
    // Chosen so that text and number order disagree: 60 is less than 500, but "60" sorts after
    // "500".
    off.current.exposure = 60;
    on.current.mode = 1;
    off.current.mode = 0;
    on.current.frameRate = off.current.frameRate = 100;
    for (R* row : {&on, &off}) {
        row->CreateItems();
        row->UpdateItems();
    }
    struct Case {
        int column;
        int order;  // of `off` against `on`
    };
    // Equal frame rates and thresholds give 0 although the ids differ, so these columns have no
    // tie-break of their own.
    for (const Case& c : {Case{R::kEnabled, -1}, Case{R::kName, 1}, Case{R::kMod, -1}, Case{R::kFps, 0},
                          Case{R::kExp, -1}, Case{R::kThr, 0}}) {
        EXPECT_EQ(off.Compare(c.column, on), c.order) << c.column;
        EXPECT_EQ(on.Compare(c.column, off), -c.order) << c.column;
    }
    // The first group sorts before every other one whatever its shown name.
    R tracking(true), reference(true);
    // By caption "Tracking" would follow "Reference"; the stored prefix 0x1C is lower than any
    // letter and puts it first.
    tracking.current.shortName = QStringLiteral("\x1CTracking");
    reference.current.shortName = QStringLiteral("Reference");
    for (R* group : {&tracking, &reference}) {
        group->CreateItems();
        group->UpdateItems();
    }
    // A group whose child count was never set shows a zero, not a bare name.
    EXPECT_EQ(tracking.Caption(R::kName), QStringLiteral("Tracking (0)"));
    EXPECT_LT(tracking.Compare(R::kName, reference), 0);
}

TEST(CCameraReportRecord, IconsComeFromTheImageStrip) {
    EXPECT_FALSE(R::Icon(2).isNull());
    // 12 is the last valid index; one past it and a negative index must give a null icon.
    EXPECT_EQ(R::Icon(12).size(), QSize(16, 16));
    EXPECT_TRUE(R::Icon(13).isNull());
    EXPECT_TRUE(R::Icon(-1).isNull());
}

}  // namespace
