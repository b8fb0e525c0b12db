/*
 * Tests the way from an export dialog's controls to the record that an export reads, plus the
 * helper that proposes an unused file name. A typical test adds takes or skeletons to the
 * fixture's core, sets the remembered format, builds a dialog, works its controls through their
 * object names, calls OnFileNameOK and then reads Options(). The remembered format, the skeleton
 * export type and the video divisor outlive a dialog, so they must be set before one is built and
 * put back after the test. Output names lie in temporary folders, which lets a test decide which
 * files already exist.
 */
#include "ui/dialogs/CExportFileDialog.h"

#include "skeleton/CSkeleton.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/dialogs/CExportSkeletonDialog.h"
#include "ui/dialogs/CExportVideoDialog.h"
#include "ui/dialogs/MakeUniqueExportPath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using DialogTest::CoreWithTakes;

// ---- MakeUniqueExportPath ----

struct UniqueCase {
    // Becomes the last part of the gtest name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> existing;  // files made before the call
    // Relative to the case's temporary folder. An empty string is passed on as it is, without the
    // folder.
    std::string path;
    std::string extension;
    std::string expected;
};

class MakeUniqueExportPathTest : public ::testing::TestWithParam<UniqueCase> {};

// Each case works in a folder of its own, so files made for one case cannot raise the number that
// another one expects.
TEST_P(MakeUniqueExportPathTest, ProposesAFileThatDoesNotExist) {
    const UniqueCase& c = GetParam();
    TarvexTest::TempFolder folder("tarvex-unique-path");
    const std::string base = folder.Path() + "/";
    // The unnamed stream is destroyed at the end of the statement, which closes the file; it is on
    // disk before the function under test looks for it.
    for (const std::string& file : c.existing) std::ofstream(base + file) << "x";
    // Without this test an empty path would turn into "<folder>/" and the case would no longer
    // check empty input.
    const std::string path = c.path.empty() ? std::string() : base + c.path;
    const std::string expected = c.expected.empty() ? std::string() : base + c.expected;
    EXPECT_EQ(MakeUniqueExportPath(path, c.extension), expected);
}

// The expected names come from two steps. First the ending is replaced, whatever its case:
// "TAKE.TAK" gives "TAKE.fbx". Then, if that file exists, a number is added or raised:
// "walk(7).csv" gives "walk(8).csv", not "walk(7)(1).csv". Brackets count as a number only if they
// hold one that fits; a word, nothing at all, or twenty nines (more than 64 bits can hold) stay
// part of the name and "(1)" follows them.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeUniqueExportPathTest,
    ::testing::Values(
        UniqueCase{"TakeFileNothingExists", {}, "walk.tak", ".csv", "walk.csv"},
        UniqueCase{"FirstCopy", {"walk.csv"}, "walk.tak", ".csv", "walk(1).csv"},
        UniqueCase{"CountsOn", {"walk.csv", "walk(1).csv"}, "walk.tak", ".csv", "walk(2).csv"},
        UniqueCase{"NumberedNameCountsOn", {"walk(7).csv"}, "walk(7).tak", ".csv", "walk(8).csv"},
        UniqueCase{"FbxOfTakeFile", {"take.fbx"}, "take.tak", ".fbx", "take(1).fbx"},
        UniqueCase{"TakeEndingWithoutCase", {}, "TAKE.TAK", ".fbx", "TAKE.fbx"},
        UniqueCase{"SameExtensionWithoutCase", {}, "take.FBX", ".fbx", "take.fbx"},
        UniqueCase{"BracketedWordStaysWhole",
                   {"run (final).csv"},
                   "run (final).tak",
                   ".csv",
                   "run (final)(1).csv"},
        UniqueCase{"EmptyBracketsStayWhole", {"run().csv"}, "run().tak", ".csv", "run()(1).csv"},
        UniqueCase{"NumberTooLongStaysWhole",
                   {"x(99999999999999999999).csv"},
                   "x(99999999999999999999).tak",
                   ".csv",
                   "x(99999999999999999999)(1).csv"},
        UniqueCase{"Empty", {}, "", ".csv", ""}),
    [](const ::testing::TestParamInfo<UniqueCase>& info) { return std::string(info.param.name); });

// ---- the tracking-data export dialog ----

template <typename T>
T* Control(QWidget& dialog, const char* name) {
    // findChild searches the whole widget tree and needs both the type and the object name to
    // match, so renaming a control in a dialog shows up here. ASSERT_* cannot be used in a
    // function that returns a value; the miss is recorded with the name and null goes back to the
    // caller.
    T* control = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Returns the texts in list order, so that one comparison covers the number of entries, their
// wording and their order. The order matters because tests choose entries by index.
QStringList Items(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items.append(list->itemText(i));
    return items;
}

// Builds a skeleton, sets its name, type and tracking state, and only then hands it to the core.
// `tracked` is stored as `enabled`, which decides whether the export dialogs list the skeleton.
// The pointer is returned so that a test can still change it, for example to set `selected`.
SkeletonSolver::CSkeleton* AddSkeleton(cAppCore& core, int id, const char* name, int typeCode,
                                       bool tracked) {
    auto* skeleton = new SkeletonSolver::CSkeleton(id);
    skeleton->SetName(name);
    skeleton->typeCode = typeCode;
    skeleton->enabled = tracked;
    EXPECT_TRUE(core.AddSkeleton(skeleton));
    return skeleton;
}

class ExportFileDialogTest : public ::testing::Test {
protected:
    // The remembered format is shared by the whole process. Starting from FBX makes a test that
    // sets no format independent of the tests that ran before it.
    void SetUp() override { CExportFileDialog::SetLastExportFormat(CExportFileDialog::kFbx); }
    // Runs after a failed ASSERT too, so a test that stops halfway does not leave its format to
    // the next one.
    void TearDown() override { CExportFileDialog::SetLastExportFormat(CExportFileDialog::kFbx); }

    // Only builds the name; no file is made. Tests that need an existing file create it
    // themselves.
    std::string Path(const std::string& name) const { return output.Path() + "/" + name; }

    // Dialogs are locals of the test bodies and get a reference to this core, so they are
    // destroyed before it.
    CoreWithTakes fixture;
    TarvexTest::TempFolder output{"tarvex-export-dialog"};
};

TEST_F(ExportFileDialogTest, DefaultRecordOfEachFormat) {
    MoCapCore::Take* take = fixture.AddTake("walk", 30, 60.0);
    ASSERT_NE(take, nullptr);
    // Must be set before the dialogs are built; the check on `units` below expects this value to
    // arrive in the record.
    fixture.core->ApplicationSettings().Setting19 = 2;  // millimetres
    struct Row {
        int format;
        const char* visibleGroup;  // null: none
    };
    for (const Row& row :
         {Row{CExportFileDialog::kCsv, nullptr}, Row{CExportFileDialog::kC3d, "c3dGroup"},
          Row{CExportFileDialog::kFbx, "fbxGroup"}, Row{CExportFileDialog::kBvh, "bvhGroup"}}) {
        SCOPED_TRACE(row.format);
        // A dialog opens on the remembered format, so this has to come before the constructor.
        CExportFileDialog::SetLastExportFormat(row.format);
        CExportFileDialog dialog(*fixture.core, take->ID(),
                                 QString::fromStdString(Path("walk.tak")));
        EXPECT_EQ(dialog.FilterIndex(), row.format);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export"));
        // Qt can put extra widgets into a file dialog only when it draws the dialog itself; a
        // native one has no Qt layout to extend.
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        // isHidden() is used because the dialog is never shown here: isVisible() would be false
        // for all three groups. The null test comes before strcmp, so for CSV the expected value
        // is false for each group and strcmp never sees a null pointer.
        for (const char* group : {"c3dGroup", "fbxGroup", "bvhGroup"})
            EXPECT_EQ(!Control<QGroupBox>(dialog, group)->isHidden(),
                      row.visibleGroup && !strcmp(group, row.visibleGroup))
                << group;
        // Fills the record from the controls. ASSERT, because the checks below mean nothing if the
        // dialog refused.
        ASSERT_TRUE(dialog.OnFileNameOK());
        // A reference into the dialog, valid only as long as this turn of the loop.
        const ExportOptions& o = dialog.Options();
        EXPECT_EQ(o.takeCount, 1);
        EXPECT_EQ(o.takeIDs[0], take->ID());
        EXPECT_EQ(o.firstFrame, 0);
        EXPECT_EQ(o.lastFrame, 29);  // the last of the take's 30 frames
        // The default rate is 120 although the take was made with 60: it does not follow the take.
        EXPECT_EQ(o.frameRate, 120.0f);
        EXPECT_FLOAT_EQ(o.scale, 1.0f);
        EXPECT_EQ(o.units, 2);  // from the application settings
        // "Motion Builder Compatible" starts checked: X, Z, Y.
        EXPECT_EQ(o.xAxis, ExportOptions::kPositiveX);
        EXPECT_EQ(o.yAxis, ExportOptions::kPositiveZ);
        EXPECT_EQ(o.zAxis, ExportOptions::kPositiveY);
        EXPECT_TRUE(o.c3dExportUnlabeledMarkers);
        EXPECT_FALSE(o.c3dRenameUnlabeled);
        EXPECT_TRUE(o.c3dUseTimecode);
        EXPECT_FALSE(o.c3dVirtualFingerTipMarkers);
        EXPECT_FALSE(o.bvhNoToes || o.bvhNoFingers || o.bvhSingleJointTorso || o.bvhHandsDownward);
        EXPECT_TRUE(o.bvhMotionBuilderNames);
        EXPECT_FALSE(o.fbxExportSkeleton);
        EXPECT_TRUE(o.fbxExportTracks);
        EXPECT_TRUE(o.fbxExportUnlabeledMarkers);
        EXPECT_FALSE(o.fbxIncludeMarkerNulls || o.fbxIncludeSkeletonNulls || o.fbxUseTimecode);
        EXPECT_TRUE(o.fbxVirtualFingerTipMarkers);
        EXPECT_EQ(o.skeletonCount, 0);
        // The suggested name carries the format's extension.
        EXPECT_TRUE(dialog.PathName().endsWith(
            QString::fromLatin1(CExportFileDialog::FormatExtension(row.format))))
            << dialog.PathName().toStdString();
    }
}

TEST_F(ExportFileDialogTest, OptionPanelSitsInTheDialogAndFollowsTheUsersFileType) {
    MoCapCore::Take* take = fixture.AddTake("walk", 10, 60.0);
    CExportFileDialog dialog(*fixture.core, take->ID(), QString::fromStdString(Path("walk.tak")));
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    ASSERT_NE(grid, nullptr);
    QWidget* panel = Control<QWidget>(dialog, "exportOptionsPanel");
    // indexOf() gives -1 for a widget that is not in the layout, so this proves that the panel is
    // an item of the dialog's own grid and not a separate window.
    EXPECT_GE(grid->indexOf(panel), 0);
    // The user picks "BVH Format" in the dialog's own type list (what the
    // list sends on a user's choice).
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    // Index 3 is the fourth file type. setCurrentIndex() does not emit activated() or
    // textActivated(), which Qt keeps for a user's choice, so the test sends both by hand; without
    // them the dialog would not learn of the change.
    types->setCurrentIndex(3);
    emit types->activated(3);
    emit types->textActivated(types->itemText(3));
    EXPECT_EQ(dialog.FilterIndex(), CExportFileDialog::kBvh);
    EXPECT_FALSE(Control<QGroupBox>(dialog, "bvhGroup")->isHidden());
    EXPECT_TRUE(Control<QGroupBox>(dialog, "fbxGroup")->isHidden());
    // ... and the next dialog opens on BVH again.
    EXPECT_EQ(CExportFileDialog::LastExportFormat(), CExportFileDialog::kBvh);
    // OnFileNameOK was never called on the first dialog: choosing a type is enough to have it
    // remembered. The new dialog then turns "walk.tak" into "walk.bvh".
    CExportFileDialog next(*fixture.core, take->ID(), QString::fromStdString(Path("walk.tak")));
    EXPECT_EQ(next.FilterIndex(), CExportFileDialog::kBvh);
    EXPECT_TRUE(next.PathName().endsWith(QStringLiteral("walk.bvh")));
}

TEST_F(ExportFileDialogTest, SuggestedNameIsUniqueForTheRememberedFormat) {
    MoCapCore::Take* take = fixture.AddTake("take", 10, 60.0);
    const QString takeFile = QString::fromStdString(Path("take.tak"));
    {
        // Opens on FBX, as SetUp left it. Building a dialog creates no file, so the plain name is
        // still free afterwards.
        CExportFileDialog first(*fixture.core, take->ID(), takeFile);
        EXPECT_EQ(first.PathName(), QString::fromStdString(Path("take.fbx")));
    }
    // Takes the name that the first dialog proposed, which forces the second one on to
    // "take(1).fbx".
    std::ofstream(Path("take.fbx")) << "x";
    CExportFileDialog second(*fixture.core, take->ID(), takeFile);
    EXPECT_EQ(second.PathName(), QString::fromStdString(Path("take(1).fbx")));
}

TEST_F(ExportFileDialogTest, FrameFieldsFollowTheTakesLength) {
    MoCapCore::Take* take = fixture.AddTake("long", 40000, 120.0);
    CExportFileDialog dialog(*fixture.core, take->ID(), QString());
    // Frames count from 0, so a take of 40000 frames ends at 39999. The maximum has to be raised
    // before the value is set, since a QSpinBox cuts a value down to its range.
    auto* last = Control<QSpinBox>(dialog, "lastFrame");
    EXPECT_EQ(last->value(), 39999);  // beyond the 32767 of a fixed range
    EXPECT_EQ(last->maximum(), 39999);
    EXPECT_EQ(Control<QSpinBox>(dialog, "firstFrame")->maximum(), 39999);
    // A take that is gone gives 120.
    CExportFileDialog gone(*fixture.core, MoCapCore::UID(1, 2), QString());
    // The ID belongs to no take of this session, so there is no length to read and the field falls
    // back to a fixed value. The dialog must still open.
    EXPECT_EQ(Control<QSpinBox>(gone, "lastFrame")->value(), 120);
    // Typed values are stored at once.
    last->setValue(500);
    Control<QSpinBox>(dialog, "firstFrame")->setValue(7);
    Control<QSpinBox>(dialog, "scale")->setValue(250);
    Control<QSpinBox>(dialog, "framesPerSecond")->setValue(30);
    ASSERT_TRUE(dialog.OnFileNameOK());
    EXPECT_EQ(dialog.Options().firstFrame, 7);
    EXPECT_EQ(dialog.Options().lastFrame, 500);
    // The field holds a percentage and the record a factor: 250 / 100 = 2.5. The factor 1.0 in the
    // default record is thus 100 in the field.
    EXPECT_FLOAT_EQ(dialog.Options().scale, 2.5f);
    EXPECT_EQ(dialog.Options().frameRate, 30.0f);
}

TEST_F(ExportFileDialogTest, MotionBuilderCompatibleDrivesTheAxisLists) {
    MoCapCore::Take* take = fixture.AddTake("walk", 10, 60.0);
    CExportFileDialog::SetLastExportFormat(CExportFileDialog::kC3d);
    CExportFileDialog dialog(*fixture.core, take->ID(), QString());
    auto* x = Control<QComboBox>(dialog, "xAxis");
    auto* y = Control<QComboBox>(dialog, "yAxis");
    auto* z = Control<QComboBox>(dialog, "zAxis");
    // The order of these texts is part of the contract: the position in the list decides which
    // axis constant is stored, as index 5 does below with kNegativeZ.
    EXPECT_EQ(Items(x), QStringList({"Positive X", "Negative X", "Positive Y", "Negative Y",
                                     "Positive Z", "Negative Z"}));
    EXPECT_EQ(Items(Control<QComboBox>(dialog, "units")),
              QStringList({"Meters", "Centimeters", "Millimeters"}));
    EXPECT_FALSE(x->isEnabled());
    // Unchecking keeps X, Z, Y but makes the lists editable.
    Control<QCheckBox>(dialog, "motionBuilderCompatible")->click();
    EXPECT_TRUE(x->isEnabled() && y->isEnabled() && z->isEnabled());
    EXPECT_EQ(x->currentText(), QStringLiteral("Positive X"));
    EXPECT_EQ(y->currentText(), QStringLiteral("Positive Z"));
    EXPECT_EQ(z->currentText(), QStringLiteral("Positive Y"));
    // Index 5 is "Negative Z". The choice counts only because the box is now unchecked and the
    // lists are free.
    z->setCurrentIndex(5);
    Control<QComboBox>(dialog, "units")->setCurrentIndex(1);
    Control<QCheckBox>(dialog, "c3dRenameUnlabeled")->click();
    ASSERT_TRUE(dialog.OnFileNameOK());
    EXPECT_EQ(dialog.Options().zAxis, ExportOptions::kNegativeZ);
    EXPECT_EQ(dialog.Options().units, ExportOptions::kCentimetres);
    EXPECT_TRUE(dialog.Options().c3dRenameUnlabeled);
    // Checking again puts the convention back.
    Control<QCheckBox>(dialog, "motionBuilderCompatible")->click();
    EXPECT_FALSE(z->isEnabled());
    EXPECT_EQ(z->currentText(), QStringLiteral("Positive Y"));
}

TEST_F(ExportFileDialogTest, SkeletonListsAndTheirGates) {
    MoCapCore::Take* take = fixture.AddTake("walk", 10, 60.0);
    {
        // No skeletons: empty lists, no toe or finger switches.
        CExportFileDialog::SetLastExportFormat(CExportFileDialog::kBvh);
        // The core has no skeletons yet, so this covers empty lists in the BVH group and, after
        // the switch of format, in the FBX group. The block ends the dialog before skeletons are
        // added.
        CExportFileDialog dialog(*fixture.core, take->ID(), QString());
        EXPECT_EQ(Control<QComboBox>(dialog, "bvhSkeletons")->count(), 0);
        EXPECT_TRUE(Control<QCheckBox>(dialog, "bvhNoToes")->isHidden());
        EXPECT_TRUE(Control<QCheckBox>(dialog, "bvhNoFingers")->isHidden());
        // Changes the format of an open dialog from code, with no signal from the type list
        // needed.
        dialog.SelectFilterIndex(CExportFileDialog::kFbx);
        EXPECT_EQ(Control<QComboBox>(dialog, "fbxSkeletons")->count(), 0);
    }
    // Three skeletons; only the second (toes and fingers) is tracked.
    AddSkeleton(*fixture.core, 11, "First", 38, false);
    // The tracked skeleton is neither first nor last, so a dialog that took a list position for an
    // ID or ignored the tracking state would fail.
    AddSkeleton(*fixture.core, 12, "Second", 59, true);
    AddSkeleton(*fixture.core, 13, "Third", 16, false);
    CExportFileDialog::SetLastExportFormat(CExportFileDialog::kFbx);
    CExportFileDialog dialog(*fixture.core, take->ID(), QString());
    auto* skeletons = Control<QComboBox>(dialog, "fbxSkeletons");
    // Untracked skeletons are left out. "All Skeletons" is offered even with a single tracked one,
    // unlike the take list, which drops "All Takes" when there is only one take.
    EXPECT_EQ(Items(skeletons), QStringList({"All Skeletons", "Second"}));
    // "Export Skeleton" starts unchecked and gates this list; the click below opens it.
    EXPECT_FALSE(skeletons->isEnabled());
    Control<QCheckBox>(dialog, "fbxExportSkeleton")->click();
    EXPECT_TRUE(skeletons->isEnabled());
    ASSERT_TRUE(dialog.OnFileNameOK());
    // Either entry of the list leads to the same record here: with 11 and 13 untracked, both stand
    // for skeleton 12 alone.
    ASSERT_EQ(dialog.Options().skeletonCount, 1);
    EXPECT_EQ(dialog.Options().skeletonIDs[0], 12);
    EXPECT_TRUE(dialog.Options().fbxExportSkeleton);

    dialog.SelectFilterIndex(CExportFileDialog::kBvh);
    // The BVH list has no "All Skeletons" entry, so its first entry is already a skeleton, while
    // in the FBX list it is index 1.
    EXPECT_EQ(Items(Control<QComboBox>(dialog, "bvhSkeletons")), QStringList({"Second"}));
    // The toe and finger switches depend on the skeleton: they were hidden with an empty list and
    // appear for one that has both.
    EXPECT_FALSE(Control<QCheckBox>(dialog, "bvhNoToes")->isHidden());
    EXPECT_FALSE(Control<QCheckBox>(dialog, "bvhNoFingers")->isHidden());
    // Fills the same record a second time. The count must be 1 again, not 2, so earlier IDs may
    // not pile up.
    ASSERT_TRUE(dialog.OnFileNameOK());
    ASSERT_EQ(dialog.Options().skeletonCount, 1);
    EXPECT_EQ(dialog.Options().skeletonIDs[0], 12);
    dialog.SelectFilterIndex(CExportFileDialog::kC3d);
    EXPECT_FALSE(Control<QCheckBox>(dialog, "c3dVirtualFingerTips")->isHidden());
}

TEST_F(ExportFileDialogTest, TakeListChoosesTakesAndFrameRange) {
    MoCapCore::Take* first = fixture.AddTake("one", 10, 60.0);
    MoCapCore::Take* second = fixture.AddTake("two", 25, 60.0, false);
    ASSERT_NE(second, nullptr);
    CExportFileDialog dialog(*fixture.core, first->ID(), QString());
    auto* takes = Control<QComboBox>(dialog, "fbxTakes");
    // "All Takes" at index 0 plus the two takes, which moves each take's index up by one.
    ASSERT_EQ(takes->count(), 3);
    EXPECT_EQ(takes->itemText(0), QStringLiteral("All Takes"));
    EXPECT_EQ(takes->currentIndex(), 1);  // the exported take
    auto* firstFrame = Control<QSpinBox>(dialog, "firstFrame");
    auto* lastFrame = Control<QSpinBox>(dialog, "lastFrame");

    // As with the file types, the index alone does not count as a user's choice; activated() makes
    // the dialog react.
    takes->setCurrentIndex(0);
    emit takes->activated(0);
    // Several takes have no common last frame, so the range is set to 0 and both fields are
    // locked.
    EXPECT_EQ(lastFrame->value(), 0);
    EXPECT_FALSE(firstFrame->isEnabled() || lastFrame->isEnabled());
    ASSERT_TRUE(dialog.OnFileNameOK());
    ASSERT_EQ(dialog.Options().takeCount, 2);
    // The IDs follow the order in which the takes were added, whichever take the dialog was opened
    // for.
    EXPECT_EQ(dialog.Options().takeIDs[0], first->ID());
    EXPECT_EQ(dialog.Options().takeIDs[1], second->ID());
    EXPECT_EQ(dialog.Options().lastFrame, 0);

    takes->setCurrentIndex(2);
    emit takes->activated(2);
    // The range follows the chosen take, not the one the dialog was built with: "two" has 25
    // frames, so its last is 24.
    EXPECT_EQ(lastFrame->value(), 24);
    EXPECT_TRUE(firstFrame->isEnabled() && lastFrame->isEnabled());
    ASSERT_TRUE(dialog.OnFileNameOK());
    // The record held two IDs after the previous call; the count has to drop back to 1.
    ASSERT_EQ(dialog.Options().takeCount, 1);
    EXPECT_EQ(dialog.Options().takeIDs[0], second->ID());
    EXPECT_EQ(dialog.Options().lastFrame, 24);

    // Unchecking "Export Tracks" disables the list; the dialog's take goes.
    Control<QCheckBox>(dialog, "fbxExportTracks")->click();
    EXPECT_FALSE(takes->isEnabled());
    ASSERT_TRUE(dialog.OnFileNameOK());
    EXPECT_FALSE(dialog.Options().fbxExportTracks);
    // The list was left on "two", yet the record names "one": a locked list has no say, and the
    // take passed to the constructor is used instead.
    EXPECT_EQ(dialog.Options().takeIDs[0], first->ID());
}

TEST_F(ExportFileDialogTest, SingleTakeSessionHasNoAllTakes) {
    MoCapCore::Take* take = fixture.AddTake("only", 10, 60.0);
    CExportFileDialog dialog(*fixture.core, take->ID(), QString());
    // Without "All Takes" the take itself sits at index 0, so code that reads this list cannot
    // treat index 0 as "all" in every case.
    EXPECT_EQ(Items(Control<QComboBox>(dialog, "fbxTakes")), QStringList({"only"}));
}

TEST_F(ExportFileDialogTest, AllTakesBeyondTheRecordIsRefused) {
    MoCapCore::Take* take = fixture.AddTake("t", 5, 60.0);
    // Together with the take above this makes kMaxTakes + 1 takes, one more than the record can
    // hold. The message checked below puts that at 101, so the limit is 100.
    for (int i = 0; i < ExportOptions::kMaxTakes; ++i)
        ASSERT_NE(fixture.core->TakeManager()->CreateTake("t", false), nullptr);
    // The last argument replaces the dialog's message box: questions land in
    // `fixture.asker.asked`, where the test can count and read them, and no window waits for a
    // click.
    CExportFileDialog dialog(*fixture.core, take->ID(), QString(),
                             QString::fromLatin1(CExportFileDialog::kFilter), nullptr,
                             &fixture.asker);
    auto* takes = Control<QComboBox>(dialog, "fbxTakes");
    ASSERT_EQ(takes->itemText(0), QStringLiteral("All Takes"));
    takes->setCurrentIndex(0);
    emit takes->activated(0);
    // The excess is refused as a whole; the list is not cut down to the first takes without a
    // word.
    EXPECT_FALSE(dialog.OnFileNameOK());
    ASSERT_EQ(fixture.asker.asked.size(), 1u);
    EXPECT_TRUE(fixture.asker.asked[0].content.contains(QStringLiteral("101 takes")))
        << fixture.asker.asked[0].content.toStdString();
    // accept() keeps the dialog open.
    dialog.open();
    // accept() has to go through the same check as OnFileNameOK, so the refusal above also stops
    // the dialog from closing as accepted. open() is used because exec() would block the test.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.reject();
}

// Binary mode keeps the bytes as written, without line-end conversion. A file that cannot be
// opened gives an empty string, so the caller's search for its signature then fails.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ExportFileDialogTest, CsvAndFbxExportsStartedFromTheDialog) {
    MoCapCore::Take* take = fixture.AddTake("walk", 12, 60.0);
    // Gives the take something to export: a marker over its frames 0 to 11. The callback supplies
    // the position and returns true for each frame; x grows by 0.01, reaching 0.11 at frame 11.
    ASSERT_NE(CoreWithTakes::AddMarker(*take, 1, "Toe", 0, 11,
                                       [](int frame, MoCapCore::Vector3<float>& p) {
                                           p = MoCapCore::Vector3<float>(0.01f * frame, 0.5f,
                                                                         0.25f);
                                           return true;
                                       }),
              nullptr);
    struct Row {
        int format;
        const char* signature;  // a text the written file must hold
    };
    // "Toe" is the marker's own name, so finding it shows that data from the take reached the CSV
    // file. The FBX text is the name of a header node and shows only that an FBX document was
    // written.
    for (const Row& row : {Row{CExportFileDialog::kCsv, "Toe"},
                           Row{CExportFileDialog::kFbx, "FBXHeaderExtension"}}) {
        SCOPED_TRACE(row.format);
        CExportFileDialog::SetLastExportFormat(row.format);
        CExportFileDialog dialog(
            *fixture.core, take->ID(), QString::fromStdString(Path("walk.tak")),
            QString::fromLatin1(CExportFileDialog::kFilter), nullptr, &fixture.asker);
        // Frame 11 is the last of the 12, and 60 below is the take's own rate in place of the
        // default 120.
        Control<QSpinBox>(dialog, "lastFrame")->setValue(11);
        Control<QSpinBox>(dialog, "framesPerSecond")->setValue(60);
        dialog.open();
        dialog.accept();
        // Writing needs a settled name and record, so the test stops here if the dialog did not
        // accept.
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        const std::string path = dialog.PathName().toStdString();
        // Both formats share one folder, but their endings differ, so neither name gets a number.
        EXPECT_EQ(path, Path(std::string("walk") + CExportFileDialog::FormatExtension(row.format)));
        std::string reason;
        // The writer is a function separate from the dialog; it gets the format, the path and the
        // filled record as arguments, in the way a caller of the dialog would pass them.
        ASSERT_TRUE(WriteTrackingExport(*fixture.core, dialog.FilterIndex(), path, dialog.Options(),
                                        &reason))
            << reason;
        const std::string text = ReadAll(path);
        EXPECT_NE(text.find(row.signature), std::string::npos) << text.substr(0, 400);
    }
    std::string reason;
    // An unknown format must return false and leave a text in `reason`, so that the caller has
    // something to show.
    EXPECT_FALSE(WriteTrackingExport(*fixture.core, 9, Path("x.bin"), ExportOptions(), &reason));
    EXPECT_FALSE(reason.empty());
}

// Checks no values; it saves one picture per format for a person to look at. Two takes and a
// tracked skeleton with toes and fingers are added so that the lists and switches have something
// to show.
TEST_F(ExportFileDialogTest, Screenshots) {
    MoCapCore::Take* take = fixture.AddTake("walk", 120, 60.0);
    fixture.AddTake("run", 80, 60.0, false);
    AddSkeleton(*fixture.core, 21, "Actor", 59, true);
    for (int format : {CExportFileDialog::kCsv, CExportFileDialog::kC3d, CExportFileDialog::kFbx,
                       CExportFileDialog::kBvh}) {
        CExportFileDialog::SetLastExportFormat(format);
        CExportFileDialog dialog(*fixture.core, take->ID(),
                                 QString::fromStdString(Path("walk.tak")));
        dialog.resize(820, 620);
        dialog.show();
        // The + 1 skips the dot of the extension: ".csv" gives "export-csv".
        DialogTest::SaveScreenshot(
            dialog, QStringLiteral("export-%1")
                        .arg(QString::fromLatin1(CExportFileDialog::FormatExtension(format) + 1)));
    }
}

// ---- the skeleton and video export dialogs ----

TEST_F(ExportFileDialogTest, SkeletonExportFillsTheSelectedSkeletons) {
    // All three are tracked, but only A and C are selected, so B shows whether the dialog goes by
    // the selection.
    AddSkeleton(*fixture.core, 31, "A", 38, true)->selected = true;
    AddSkeleton(*fixture.core, 32, "B", 38, true);
    AddSkeleton(*fixture.core, 33, "C", 38, true)->selected = true;
    CExportSkeletonDialog::SetLastSkeletonExportType(CExportSkeletonDialog::kSkeletonFile);
    CExportSkeletonDialog dialog(*fixture.core, QString::fromStdString(Path("A.skl")));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export Skeleton"));
    auto* tips = Control<QCheckBox>(dialog, "virtualFingerTips");
    // Hidden and disabled are checked separately, since a Qt widget can be either one without the
    // other.
    EXPECT_TRUE(tips->isHidden());
    EXPECT_FALSE(tips->isEnabled());
    ASSERT_TRUE(dialog.OnFileNameOK());
    // For the skeleton file type the record carries no IDs, even though two skeletons are
    // selected; the list is filled for the FBX type below.
    EXPECT_EQ(dialog.Options().skeletonCount, 0);

    dialog.SelectFilterIndex(CExportSkeletonDialog::kFbxActor);
    EXPECT_FALSE(tips->isHidden());
    EXPECT_TRUE(tips->isChecked());
    // Starts checked, so one click turns it off, and the record must show the change.
    tips->click();
    ASSERT_TRUE(dialog.OnFileNameOK());
    // Bound after the second OnFileNameOK. The IDs 31 and 33 follow the order of adding, with 32
    // left out and no gap in the array.
    const ExportOptions& o = dialog.Options();
    ASSERT_EQ(o.skeletonCount, 2);
    EXPECT_EQ(o.skeletonIDs[0], 31);
    EXPECT_EQ(o.skeletonIDs[1], 33);
    EXPECT_TRUE(o.selectedSkeletonsOnly);
    EXPECT_TRUE(o.fbxExportSkeleton);
    EXPECT_FALSE(o.fbxVirtualFingerTipMarkers);
    EXPECT_EQ(CExportSkeletonDialog::LastSkeletonExportType(), CExportSkeletonDialog::kFbxActor);
    dialog.resize(720, 520);
    dialog.show();
    DialogTest::SaveScreenshot(dialog, QStringLiteral("export-skeleton"));
    // The fixture puts back only the tracking-data format, so this setting has to be restored
    // here.
    CExportSkeletonDialog::SetLastSkeletonExportType(CExportSkeletonDialog::kSkeletonFile);
}

TEST_F(ExportFileDialogTest, VideoExportRemembersTheDivisor) {
    // The divisor outlives the dialogs; 1 stands for the full rate, which the first dialog must
    // show as checked.
    CExportVideoDialog::SetFrameRateDivisor(1);
    {
        CExportVideoDialog dialog(QString::fromStdString(Path("scene.avi")));
        EXPECT_TRUE(dialog.RateButton(CExportVideoDialog::kFullRate)->isChecked());
        // The buttons map to divisors: quarter rate is stored as 4 and half rate, further down, as
        // 2.
        dialog.RateButton(CExportVideoDialog::kQuarterRate)->click();
        ASSERT_TRUE(dialog.OnFileNameOK());
        EXPECT_EQ(CExportVideoDialog::FrameRateDivisor(), 4);
        dialog.resize(720, 480);
        dialog.show();
        DialogTest::SaveScreenshot(dialog, QStringLiteral("export-video"));
    }
    // Built after the first dialog is gone, so the checked button can come only from the
    // remembered divisor.
    CExportVideoDialog again(QString::fromStdString(Path("scene.avi")));
    EXPECT_TRUE(again.RateButton(CExportVideoDialog::kQuarterRate)->isChecked());
    again.RateButton(CExportVideoDialog::kHalfRate)->click();
    ASSERT_TRUE(again.OnFileNameOK());
    EXPECT_EQ(CExportVideoDialog::FrameRateDivisor(), 2);
    // Back to the full rate, since TearDown does not touch the divisor.
    CExportVideoDialog::SetFrameRateDivisor(1);
}

}  // namespace
