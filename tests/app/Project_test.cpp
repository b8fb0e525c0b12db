#include "app/Project.h"
#include "app/StatusEventManager.h"
#include "app/TrackerCamera.h"
#include "app/cAppCore.h"
#include "app/cApplicationModule.h"
#include "app/cModuleFactory.h"
#include "camera/modules/cModuleLinearWand.h"
#include "core/cSerializer.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/ProjectTestData.h"
#include "tests/support/StubCalibrationModules.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;
const bool kStubsRegistered = TarvexTest::RegisterStubCalibrationModules();

using TarvexTest::Bytes;
using TarvexTest::ContentOf;
using TarvexTest::Fill;

// A module with settings of its own: a number and a text.
class SettingsModule : public cApplicationModule {
public:
    static constexpr int kType = 42;
    const char* Name() override { return "cModuleHistory"; }
    int ModuleType() override { return kType; }
    void SaveSettings(Core::cSerializer& s) override {
        s.WriteInt(number);
        s.WriteString(text.c_str(), 64);
    }
    void LoadSettings(Core::cSerializer& s) override {
        number = s.ReadInt();
        char buffer[64] = {};
        s.ReadString(buffer, 64);
        text = buffer;
        ++loads;
    }
    int number = 0;
    std::string text;
    int loads = 0;
};

const bool kSettingsModuleRegistered = [] {
    new TarvexTest::StubModuleSource<SettingsModule>("cModuleHistory");
    return true;
}();


SettingsModule* Module(cAppCore& core) { return dynamic_cast<SettingsModule*>(core.FindModule(SettingsModule::kType)); }

// A core with two cameras, as the project tests need it.
struct ProjectCore {
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    Fennick::Project project{*core};
    ProjectCore() {
        for (int serial : {31, 32}) core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, 11, true), true);
    }
    Bytes Written() {
        Core::cSerializer out(16);
        EXPECT_EQ(project.Write(out), 0);
        return ContentOf(out);
    }
    int Read(const Bytes& bytes) {
        Core::cSerializer in(16);
        return project.Read(Fill(in, bytes));
    }
};

// A project with something of every kind: rigid bodies, a skeleton, module
// settings, a camera's module settings and a calibration.
Bytes FullProject() {
    ProjectCore source;
    cAppCore& core = *source.core;
    core.TrackableEngine()->AddTrackable(TarvexTest::MakeBody(3, 0.01f * 3), false);
    core.TrackableEngine()->AddTrackable(TarvexTest::MakeBody(8, 0.01f * 8), false);
    auto* skeleton = new SkeletonSolver::CSkeleton(12);
    EXPECT_TRUE(skeleton->CreateBones(1, 1.8f));
    core.AddSkeleton(skeleton);
    Module(core)->number = 77;
    Module(core)->text = "seventy-seven";
    TrackerCamera* camera = core.CameraBySerial(32);
    CameraLibrary::LinearWandSettings wand = camera->LinearWandModule()->Settings();
    wand.enabled = true;
    wand.wandLength = 500.0;
    camera->LinearWandModule()->SetSettings(wand);
    CameraCalibration values = camera->Calibration();
    values.fx = 950;
    values.position[1] = 1.5f;
    camera->SetCalibration(values);
    return source.Written();
}

class ProjectTest : public ::testing::Test {
protected:
    TarvexTest::TempFolder folder{"project"};
};

TEST_F(ProjectTest, AProjectWrittenReadAndWrittenAgainIsByteIdentical) {
    const Bytes file = FullProject();
    ProjectCore fresh;
    ASSERT_EQ(fresh.Read(file), 0);
    EXPECT_FALSE(fresh.project.IsModified());
    cAppCore& core = *fresh.core;
    ASSERT_EQ(core.TrackableEngine()->TrackableCount(), 2);
    EXPECT_EQ(core.TrackableEngine()->Trackable(1)->ID(), 8);
    ASSERT_EQ(core.SkeletonCount(), 1);
    EXPECT_EQ(core.SkeletonAt(0)->ID(), 12);
    EXPECT_EQ(Module(core)->number, 77);
    EXPECT_EQ(Module(core)->text, "seventy-seven");
    EXPECT_TRUE(core.CameraBySerial(32)->LinearWandModule()->Settings().enabled);
    EXPECT_EQ(core.CameraBySerial(32)->LinearWandModule()->Settings().wandLength, 500.0);
    EXPECT_EQ(core.CameraBySerial(32)->Calibration().fx, 950.0);
    EXPECT_EQ(fresh.Written(), file);
}

// Reading a project again merges it: the rigid bodies and the skeleton it
// holds are already there under their IDs and are refused, not doubled.
TEST_F(ProjectTest, ReReadingAProjectRefusesAssetsOfIDsAlreadyHeld) {
    const Bytes file = FullProject();
    ProjectCore target;
    target.core->TrackableEngine()->AddTrackable(TarvexTest::MakeBody(5, 0.01f * 5), false);
    ASSERT_EQ(target.Read(file), 0);
    ASSERT_EQ(target.Read(file), 0);
    std::vector<int> ids;
    for (int i = 0; i < target.core->TrackableEngine()->TrackableCount(); ++i)
        ids.push_back(target.core->TrackableEngine()->Trackable(i)->ID());
    EXPECT_EQ(ids, (std::vector<int>{5, 3, 8}));
    EXPECT_EQ(target.core->SkeletonCount(), 1);
    std::vector<Fennick::StatusEvent> events;
    target.core->StatusEventManager()->CopyAllEvents(events);
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.front().message.find("2 rigid bodies and 1 skeletons"), std::string::npos)
        << events.front().message;
}

// Offsets into the file the damage tests need, found from its layout.
struct Layout {
    std::size_t moduleCount;  // the module entry count
};

Layout LayoutOf(const Bytes& file) {
    // magic, version, build text with its 0, build number, streaming block,
    // synchronisation settings, two counts.
    Core::cSerializer sync(16);
    CameraLibrary::SyncSettings().Write(sync);
    const std::size_t text = std::string(cAppCore::BuildDateText()).size() + 1;
    return {4 + 1 + text + 4 + 28 + static_cast<std::size_t>(sync.Size()) + 8};
}

TEST_F(ProjectTest, AModuleEntryOfAnUnknownIDIsSkippedByItsByteCount) {
    Bytes file = FullProject();
    const std::size_t at = LayoutOf(file).moduleCount;
    ASSERT_EQ(file[at], 3);  // the three registered modules
    ProjectCore fresh;
    // Insert an unknown entry with 5 bytes of its own before the others.
    Bytes unknown = {0x39, 0x05, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5};
    file[at] = 4;
    file.insert(file.begin() + static_cast<long>(at) + 4, unknown.begin(), unknown.end());
    ASSERT_EQ(fresh.Read(file), 0);
    EXPECT_EQ(Module(*fresh.core)->number, 77);
    EXPECT_EQ(Module(*fresh.core)->loads, 1);
    EXPECT_EQ(fresh.core->TrackableEngine()->TrackableCount(), 2);
}

// A module that reads more than its entry holds reads zeros, not the next
// entry; the file stays in step.
TEST_F(ProjectTest, AModuleReadsOnlyItsOwnBytes) {
    Bytes file = FullProject();
    const std::size_t at = LayoutOf(file).moduleCount;
    // The settings module's entry comes first: id 42, then its byte count.
    ASSERT_EQ(file[at + 4], SettingsModule::kType);
    const std::size_t count = at + 8;
    const std::uint32_t length = file[count] | file[count + 1] << 8;
    // Keep only the number: the text's bytes go.
    const std::size_t textStart = count + 4 + 4;
    file.erase(file.begin() + static_cast<long>(textStart), file.begin() + static_cast<long>(count + 4 + length));
    file[count] = 4;
    file[count + 1] = 0;
    ProjectCore fresh;
    ASSERT_EQ(fresh.Read(file), 0);
    EXPECT_EQ(Module(*fresh.core)->number, 77);
    EXPECT_EQ(Module(*fresh.core)->text, "");
    EXPECT_EQ(fresh.core->TrackableEngine()->TrackableCount(), 2);
}

// Damaged files: refused or failed with a code, never a crash, and nothing
// applied when the damage lies before the sessions.
TEST_F(ProjectTest, DamagedProjectsFailWithTheirCodes) {
    const Bytes file = FullProject();
    ProjectCore target;
    const auto untouched = [&] {
        return target.core->TrackableEngine()->TrackableCount() == 0 && target.core->SkeletonCount() == 0 &&
               Module(*target.core)->loads == 0;
    };
    Bytes wrongMagic = file;
    wrongMagic[0] = 'X';
    EXPECT_THROW(target.Read(wrongMagic), std::runtime_error);
    EXPECT_THROW(target.Read({}), std::runtime_error);

    const std::size_t modules = LayoutOf(file).moduleCount;
    Bytes hugeModuleCount = file;
    hugeModuleCount[modules + 3] = 0x40;
    EXPECT_EQ(target.Read(hugeModuleCount), 3);
    Bytes longModuleEntry = file;
    longModuleEntry[modules + 8 + 3] = 0x40;  // the first entry claims 1 GiB
    EXPECT_EQ(target.Read(longModuleEntry), 3);
    EXPECT_TRUE(untouched());

    // Cut anywhere before the sessions: refused, or a skeleton's own text.
    for (std::size_t cut = modules; cut < file.size() / 2; cut += 97) {
        SCOPED_TRACE(cut);
        try {
            EXPECT_NE(target.Read(Bytes(file.begin(), file.begin() + static_cast<long>(cut))), 0);
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(untouched());
    }
    Bytes badTrailer = file;
    badTrailer.back() ^= 1;
    EXPECT_EQ(target.Read(badTrailer), 2);
    EXPECT_EQ(target.Read(Bytes(file.begin(), file.end() - 3)), 2);
}

TEST_F(ProjectTest, FileOperations) {
    ProjectCore p;
    const std::string timeline = folder.PathOf("wand.tim");
    EXPECT_EQ(p.project.SaveTimeline(timeline.c_str()), 4);
    EXPECT_FALSE(std::filesystem::exists(timeline));

    const std::string name = Fennick::Project::DefaultFileName();
    EXPECT_EQ(name.rfind("Tarvex Project ", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".qpj");

    p.project.SetPath("/somewhere/x.qpj");
    p.project.Clear();
    EXPECT_EQ(p.project.Path(), "");
}

}  // namespace
