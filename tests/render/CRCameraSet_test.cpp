/*
 * Checks how a camera set picks, labels and draws cameras. The first tests build entries by hand
 * and call the picking and text functions directly. The rest use a fixture that holds the
 * application core, an engine and one 400 by 220 view. Such a test adds cameras to the core,
 * changes settings, aims the view and calls Frame, which brings the core's state into the set's
 * entries and draws them. Expectations are then read from the entries, from their textures, or
 * from pixels found by projecting points of a camera's own frame. After a change to a camera or a
 * setting, another Frame must run before its effect can be checked.
 */
#include "render/CRCameraSet.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "core/Matrix4x4.h"
#include "render/CDXFont.h"
#include "render/CDXTexture.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/render/RenderFixture.h"

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// An entry at a position, turned half about y: its field of view opens
// towards -z, its front face at z - 0.028 and its apex at z + 0.112.
CRCamera* Entry(float x, float y, float z, bool visible = true) {
    // The matrix keeps its translation in the last row, and its first and third rows are negated,
    // so a local point (a, b, c) lands at (x - a, y + b, z - c). The front face at local z = 0.028
    // therefore faces a ray that comes from -z.
    auto* camera = new CRCamera;
    camera->InitGeometry();
    const float world[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, x, y, z, 1};
    std::memcpy(camera->World, world, sizeof(world));
    camera->Visible = visible;
    return camera;
}

// ---- Picking: the set's entries only, no engine, no GL. ----

TEST(CRCameraSetPick, RayAnswersTheNearestBodyHitWithTiesToTheLater) {
    // A hidden entry still takes up an index, so the expected answer counts it. Direction need not
    // have unit length: the slanted case passes (1, 0, 1).
    struct Case {
        const char* name;
        std::vector<std::array<float, 4>> entries;  // x, y, z, visible
        std::array<float, 3> origin, direction;
        int index;
    };
    // In the first row the ray starts at z = -1 and meets the body at z = 1 before the one at z =
    // 2, hence entry 1. Started at z = 4 and reversed, it meets the body at z = 2 first, hence
    // entry 0. The outline cases bracket the body's half width: x = 0.06 hits and x = 0.08 misses.
    const std::vector<Case> cases = {
        {"through two bodies: the nearer", {{0, 0, 2, 1}, {0, 0, 1, 1}}, {0.01f, 0.005f, -1}, {0, 0, 1}, 1},
        {"nearer one hidden: the farther", {{0, 0, 2, 1}, {0, 0, 1, 0}}, {0.01f, 0.005f, -1}, {0, 0, 1}, 0},
        {"from the other side: the nearer there", {{0, 0, 2, 1}, {0, 0, 1, 1}}, {0.01f, 0.005f, 4}, {0, 0, -1}, 0},
        {"same place: the later", {{0, 0, 1, 1}, {0, 0, 1, 1}}, {0.01f, 0.005f, -1}, {0, 0, 1}, 1},
        {"slanted ray through the second body only", {{0, 0, 1, 1}, {1, 0, 1, 1}}, {0, 0, 0}, {1, 0, 1}, 1},
        {"passing beside the body", {{0, 0, 1, 1}}, {0.08f, 0, -1}, {0, 0, 1}, -1},
        {"inside the body's outline", {{0, 0, 1, 1}}, {0.06f, 0.05f, -1}, {0, 0, 1}, 0},
        {"body behind the ray's origin", {{0, 0, 1, 1}}, {0.01f, 0.005f, 3}, {0, 0, 1}, -1},
        {"no camera", {}, {0, 0, -1}, {0, 0, 1}, -1},
    };
    for (const Case& c : cases) {
        CRCameraSet set;
        for (const auto& e : c.entries) set.Add(Entry(e[0], e[1], e[2], e[3] != 0));
        // Both start at 7, a value no case expects, so a -1 found afterwards was written by
        // PickRay. A miss must reset the outputs as well as return false.
        int index = 7, sub = 7;
        EXPECT_EQ(c.index >= 0, set.PickRay(c.origin.data(), c.direction.data(), false, &index, &sub)) << c.name;
        EXPECT_EQ(c.index, index) << c.name;
        EXPECT_EQ(-1, sub) << c.name;
    }
}

TEST(CRCameraSetPick, VolumeAnswersTheFirstVisibleCameraInsideFromTheStart) {
    // Entries 0 and 3 are visible and inside the box, entry 1 is outside at x = 5, and entry 2 is
    // inside but hidden. Each plane is (a, b, c, d), with the inside where ax + by + cz + d is
    // positive: {-1, 0, 0, 1} keeps x below 1.
    CRCameraSet set;
    set.Add(Entry(0, 0, 0));
    set.Add(Entry(5, 0, 0));
    set.Add(Entry(0.5f, 0, 0, false));
    set.Add(Entry(0.5f, 0.5f, 0));
    // The box -1 < x < 1, -1 < y < 1.
    const float planes[4][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}};
    // Each pair is the start index and the answer. The start itself is a candidate, so 0 answers 0
    // and 3 answers 3. From 1 the search passes the outside entry 1 and the hidden entry 2 and
    // reaches 3. From 4, past the last entry, it answers -1, and it does not wrap round to 0.
    const int expected[][2] = {{-1, 0}, {0, 0}, {1, 3}, {2, 3}, {3, 3}, {4, -1}};
    for (const auto& [start, answer] : expected) {
        // The index argument works both ways: it carries the start in and the answer out, so it
        // must be set again before each call.
        int index = start, sub = 7;
        EXPECT_EQ(answer >= 0, set.PickVolume(planes, false, &index, &sub)) << start;
        EXPECT_EQ(answer, index) << start;
        EXPECT_EQ(-1, sub) << start;
    }
}

TEST(CRCameraSetLabels, TextsBySyncIndexAndDeviceKind) {
    EXPECT_EQ(QString(), CRCamera::NumberText(-1));
    EXPECT_EQ(QStringLiteral("3"), CRCamera::NumberText(3));
    // The missing index is decided before the hide flag: -1 gives "No Sync" with either flag,
    // while 3 with the flag set gives an empty text. Only index 1 is the master; 0 counts as a
    // slave.
    EXPECT_EQ(QStringLiteral("No Sync"), CRCamera::SyncText(-1, false));
    EXPECT_EQ(QStringLiteral("No Sync"), CRCamera::SyncText(-1, true));
    EXPECT_EQ(QStringLiteral("Master (#1)"), CRCamera::SyncText(1, false));
    EXPECT_EQ(QStringLiteral("Slave (#3)"), CRCamera::SyncText(3, false));
    EXPECT_EQ(QStringLiteral("Slave (#0)"), CRCamera::SyncText(0, false));
    EXPECT_EQ(QString(), CRCamera::SyncText(3, true));
    // The answer cannot come from one threshold: 11 and 23 hide the role, while 13, 16 and 21
    // between them, and 24 above them, show it.
    for (int revision : {11, 23, 26, 29, 30}) {
        TarvexTest::AppTestCamera device(1, revision);
        EXPECT_TRUE(CRCameraSet::HidesSyncRole(&device)) << revision;
    }
    for (int revision : {13, 16, 21, 24}) {
        TarvexTest::AppTestCamera device(1, revision);
        EXPECT_FALSE(CRCameraSet::HidesSyncRole(&device)) << revision;
    }
}

// ---- The core's cameras drawn under Xvfb. ----

class CRCameraSetTest : public testing::Test, public RenderFixture {
protected:
    void SetUp() override {
        // The core must exist before ResetSettings, which reaches the settings through it. The
        // factory goes into the list before CreateEngine and hands the set's pointer to the
        // fixture. When the ASSERT fails, the test body is skipped but TearDown still runs.
        core.reset(cAppCore::Instance());
        ResetSettings();
        app.renderables.push_back([this] { return set = new CRCameraSet; });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        view = AddView(0, 0, 400, 220, false);
    }

    void TearDown() override {
        // The settings are reset while the core is still there to reach them through. The rest
        // goes in the reverse order of SetUp: views, engine, core.
        ResetSettings();
        views.clear();
        engine.reset();
        core.reset();
    }

    // The display settings persist with the core: every test starts from,
    // and leaves, the defaults.
    void ResetSettings() { static_cast<cDisplayValues&>(core->DisplaySettings()) = cDisplayValues{}; }

    // A camera of the revision, named, numbered, at a place, looking along -z
    // (its calibration rotation the identity).
    TrackerCamera* AddCamera(int serial, int revision, const char* name, int syncIndex, float x, float y, float z) {
        TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, revision, true), true);
        // This is an EXPECT because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns a pointer.
        EXPECT_NE(nullptr, camera);
        camera->Device()->SetName(name);
        camera->SetSyncIndex(syncIndex);
        // Works on a copy, so calibration values not assigned here stay as the device gave them,
        // and nothing changes until SetCalibration.
        CameraCalibration c = camera->Calibration();
        c.position[0] = x, c.position[1] = y, c.position[2] = z;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(c.orientation, identity, sizeof(identity));
        // The farCorner lambda in the drawing test rebuilds corner rays from the same 1100 and
        // 1080, so the numbers there must change together with these.
        c.fx = 1100, c.fy = 1080, c.cx = 640, c.cy = 512;
        camera->SetCalibration(c);
        return camera;
    }

    void Look(std::array<float, 3> eye, std::array<float, 3> target) {
        // With +y as the up vector, a view straight up or down has no defined roll, so eye and
        // target must differ in x or z.
        const float up[3] = {0, 1, 0};
        Aim(*view, eye.data(), target.data(), up);
    }

    QImage Frame(const QString& screenshot) {
        // The device list stays locked over both the update and the drawing. The checks come after
        // the unlock, so none of them can leave the lock held. An empty name means that no picture
        // is saved.
        core->LockDeviceList();
        engine->OnFrameMove(0);
        engine->Render();
        core->UnlockDeviceList();
        EXPECT_TRUE(NoGLErrors());
        QImage frame = view->ReadFrame();
        if (!screenshot.isEmpty()) SaveFrame(frame, screenshot);
        return frame;
    }

    // The pixel of a point in a camera's own frame.
    QPoint Pixel(const CRCamera& camera, float x, float y, float z) {
        // The conversion to int drops the fraction, so 210.9 gives pixel 210, the one that
        // contains the point. The projection uses the view as it is aimed now, so a result is
        // stale once Look has been called again.
        const float local[3] = {x, y, z};
        float world[3], s[2];
        TransformPoint4x4(world, local, camera.World);
        EXPECT_TRUE(view->Camera().WorldToScreen(s, world));
        return QPoint(static_cast<int>(s[0]), static_cast<int>(s[1]));
    }

    // True when a pixel of the colour lies within `radius` pixels.
    bool ColourAround(const QImage& frame, QPoint point, Rgba colour, int radius = 3) {
        // Searches a square of 2 x radius + 1 pixels a side, 7 by 7 by default, which allows for a
        // thin line being drawn a pixel or two from its computed place.
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (ColourNear(frame, point.x() + dx, point.y() + dy, colour, 10)) return true;
        return false;
    }

    // The image a label's texture must hold: the text painted with the
    // engine's 42-pixel font, white over transparent black.
    QImage Painted(const QString& text, int size, unsigned format) {
        // A new QImage holds undefined pixels, so the fill is needed before painting. Callers
        // compare with ==, which also compares size and format, so both must match what ReadLevel
        // returns.
        QImage image(size, size, QImage::Format_RGBA8888);
        image.fill(QColor::fromRgbF(0, 0, 0, 0));
        engine->Font(3)->PaintText(image, text, format, 0xFFFFFFFFu);
        return image;
    }

    // A label's square texture is the smallest of 128, 256, 512 and 1024
    // that holds the text's width and height.
    bool SmallestSizeFor(const QString& text, int size) {
        // For a larger side of 300 only 512 passes: 256 is too small, and 1024 fails because 300
        // is not above 512. A side of exactly 256 gets 256. Text beyond 1024 is accepted at 1024,
        // the largest size.
        const QFontMetrics metrics(engine->Font(3)->Font());
        const int larger = std::max(metrics.horizontalAdvance(text), metrics.height());
        if (size != 128 && size != 256 && size != 512 && size != 1024) return false;
        return (larger <= size || size == 1024) && (size == 128 || larger > size / 2);
    }

    void SetGroup(SyncGroup* group, std::uint32_t colour, double farDistance, int showVolume) {
        // Changes a copy and applies it whole, so the group's other settings survive. It reaches
        // every camera in the group, not just the one whose Group() was passed. The colour has red
        // in its lowest byte: 0x0000FF is expected as kRed on screen.
        SyncGroupSettings settings = group->GetSettings();
        settings.cameraColor = colour;
        settings.maximumRayLength = farDistance;
        settings.showVolume = showVolume;
        group->ApplySettings(settings);
    }

    // Declared before the core, so it is constructed first and destroyed after it.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core;
    // Plain pointers that the fixture never deletes. The set is filled in by the factory lambda,
    // the view by AddView.
    CRCameraSet* set = nullptr;
    CDXView* view = nullptr;
    const Rgba kBackground{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kYellow{255, 255, 0, 255};
    // The body colours of cameras that only track: grey when unselected, olive when selected,
    // which is the selected yellow at half strength.
    const Rgba kGrey{77, 77, 77, 255}, kOlive{128, 128, 0, 255};
    // These flags must equal the ones the set paints its labels with, as the textures are compared
    // pixel for pixel. A name is centred, a sync text starts at the left, and a number is centred
    // both ways.
    static constexpr unsigned kNameFormat = kDtNoClip | kDtSingleLine | kDtCenter;
    static constexpr unsigned kSyncFormat = kDtNoClip | kDtSingleLine;
    static constexpr unsigned kNumberFormat = kDtNoClip | kDtSingleLine | kDtVCenter | kDtCenter;
};

TEST_F(CRCameraSetTest, LabelsReadBackFromTheirTexturesPerSyncIndexAndDeviceKind) {
    struct Case {
        int revision;
        int syncIndex;
        const char* name;
        QString number, sync;
    };
    // The third row has a sync index, so it gets a number, but its revision 11 hides the role and
    // leaves the sync text empty. The last row is the reverse: -1 gives no number but does give a
    // sync text.
    const std::vector<Case> cases = {
        {13, 1, "Master cam", QStringLiteral("1"), QStringLiteral("Master (#1)")},
        {13, 3, "Third", QStringLiteral("3"), QStringLiteral("Slave (#3)")},
        {11, 2, "Quiet role", QStringLiteral("2"), QString()},
        {13, -1, "Unsynced", QString(), QStringLiteral("No Sync")},
    };
    // Each camera gets its own serial, 100 to 103, and stands half a metre from the next.
    for (size_t i = 0; i < cases.size(); ++i)
        AddCamera(100 + static_cast<int>(i), cases[i].revision, cases[i].name, cases[i].syncIndex, i * 0.5f, 1, 2);
    // The set takes its entries from the core during the frame, in the core's order, so entry i
    // can be compared with case i.
    Frame(QString());
    ASSERT_EQ(static_cast<int>(cases.size()), set->GetSize());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const CRCamera& entry = *set->GetAt(static_cast<int>(i));
        EXPECT_EQ(c.syncIndex, entry.Number) << c.name;
        // All three textures must exist even where their text is empty, as with the number of an
        // unsynced camera. ASSERT stops the test before the null pointers would be followed.
        ASSERT_TRUE(entry.NumberTexture && entry.NameTexture && entry.SyncTexture) << c.name;
        EXPECT_EQ(Painted(c.number, 64, kNumberFormat), entry.NumberTexture->ReadLevel(0)) << c.name;
        const QString name = QString::fromLatin1(c.name);
        EXPECT_TRUE(SmallestSizeFor(name, entry.NameTexture->Width())) << c.name;
        // The number's texture is always 64 pixels here, but a name's depends on its text. So the
        // size is checked first, and the expected image is then painted at the width the texture
        // really has.
        EXPECT_EQ(Painted(name, entry.NameTexture->Width(), kNameFormat), entry.NameTexture->ReadLevel(0)) << c.name;
        EXPECT_TRUE(SmallestSizeFor(c.sync, entry.SyncTexture->Width())) << c.name;
        EXPECT_EQ(Painted(c.sync, entry.SyncTexture->Width(), kSyncFormat), entry.SyncTexture->ReadLevel(0)) << c.name;
    }
    // A long name gets a larger texture.
    TrackerCamera* camera = core->CameraAt(0);
    camera->Device()->SetName("A rather long camera name for its label");
    Frame(QString());
    const CRCamera& entry = *set->GetAt(0);
    const QString longName = QStringLiteral("A rather long camera name for its label");
    // Only a lower bound, because the exact width depends on the font's metrics; the next check
    // settles which size is right.
    EXPECT_GE(entry.NameTexture->Width(), 512);
    EXPECT_TRUE(SmallestSizeFor(longName, entry.NameTexture->Width()));
    EXPECT_EQ(Painted(longName, entry.NameTexture->Width(), kNameFormat), entry.NameTexture->ReadLevel(0));
}

TEST_F(CRCameraSetTest, RenumberingRenamingAndADeviceResetRebuildTheLabels) {
    TrackerCamera* camera = AddCamera(7, 13, "Before", 2, 0, 1, 2);
    Frame(QString());
    // The reference is kept through renaming and the device reset, so the test also relies on the
    // set keeping the same entry object and replacing only its contents.
    CRCamera& entry = *set->GetAt(0);
    // Going from 2 to 1 changes both texts at once: the number from 2 to 1 and the role from slave
    // to master.
    camera->SetSyncIndex(1);
    Frame(QString());
    EXPECT_EQ(1, entry.Number);
    EXPECT_EQ(Painted(QStringLiteral("1"), 64, kNumberFormat), entry.NumberTexture->ReadLevel(0));
    EXPECT_EQ(Painted(QStringLiteral("Master (#1)"), entry.SyncTexture->Width(), kSyncFormat), entry.SyncTexture->ReadLevel(0));
    camera->Device()->SetName("After");
    Frame(QString());
    EXPECT_EQ(Painted(QStringLiteral("After"), 128, kNameFormat), entry.NameTexture->ReadLevel(0));

    engine->SimulateDeviceLoss();
    // Drawing alone leaves the number texture null after the loss. It comes back with the next
    // Frame, which also calls OnFrameMove. The texts did not change in between, so the rebuild
    // cannot depend on a changed text alone.
    for (int i = 0; i < 6; ++i) engine->Render();
    EXPECT_EQ(nullptr, entry.NumberTexture);
    Frame(QString());
    ASSERT_NE(nullptr, entry.NumberTexture);
    ASSERT_NE(nullptr, entry.NameTexture);
    EXPECT_EQ(Painted(QStringLiteral("1"), 64, kNumberFormat), entry.NumberTexture->ReadLevel(0));
    EXPECT_EQ(Painted(QStringLiteral("After"), 128, kNameFormat), entry.NameTexture->ReadLevel(0));
}

TEST_F(CRCameraSetTest, TextSizeAppliesOnlyWhileNamesAreShownAndPlacesTheLabels) {
    AddCamera(7, 13, "Sized", 2, 0, 1, 2);
    cDisplaySettings& display = core->DisplaySettings();
    // A stored size of 120 is ignored while names are off and 60 is used instead. It stays stored,
    // so switching the names on below is enough to make it count.
    display.ShowCameraLabels = 0;
    display.TextSize = 120;
    Frame(QString());
    CRCamera& entry = *set->GetAt(0);
    EXPECT_EQ(60, entry.LabelSize);
    // 60 percent: the name 0.03 m high, 0.00525 m above the body's top edge.
    EXPECT_NEAR(0.05775f, entry.NameQuad[2].y, 1e-6);
    EXPECT_NEAR(0.05775f + 0.03f, entry.NameQuad[0].y, 1e-6);
    // The sync text mirrors the name below the body: its near edge is at -0.05775, and it grows
    // downwards, to -0.08775 at 60 percent and -0.11775 at 120.
    EXPECT_NEAR(-0.05775f - 0.03f, entry.SyncQuad[2].y, 1e-6);
    display.ShowCameraLabels = 1;
    Frame(QString());
    EXPECT_EQ(120, entry.LabelSize);
    EXPECT_NEAR(0.05775f + 0.06f, entry.NameQuad[0].y, 1e-6);
    EXPECT_NEAR(-0.05775f - 0.06f, entry.SyncQuad[3].y, 1e-6);
    // Half the text's width either side of the centre, at the label's scale.
    const float k = 0.06f / entry.NameRect.height();
    // The factor k is metres per pixel of text. A text 48 pixels high gives 0.06 / 48 = 0.00125,
    // so one 100 pixels wide reaches 0.0625 m to either side.
    EXPECT_NEAR(entry.NameRect.width() / 2 * k, entry.NameQuad[0].x, 1e-6);
    EXPECT_NEAR(-entry.NameQuad[0].x, entry.NameQuad[1].x, 1e-6);
}

TEST_F(CRCameraSetTest, BodiesInTheirColoursWithFieldsOfViewAndLabels) {
    TrackerCamera* plain = AddCamera(1, 13, "Plain", 1, -0.6f, 1, 1.5f);
    TrackerCamera* selected = AddCamera(2, 13, "Selected", 2, 0, 1, 1.5f);
    TrackerCamera* excluded = AddCamera(3, 13, "Excluded", 3, 0.6f, 1, 1.5f);
    TrackerCamera* both = AddCamera(4, 13, "Both", 4, 1.2f, 1, 1.5f);
    // SetGroup below is called on one camera's group and has to reach all four, which holds only
    // if they share it.
    ASSERT_EQ(plain->Group(), both->Group());
    SetGroup(plain->Group(), 0x0000FF, 0.8, 0);
    // Together with the modes below this covers the four combinations: neither, selected, tracking
    // only, and both. Only the first camera asks for its own field of view.
    selected->SetSelected(true);
    excluded->SetReconstructionMode(TrackerCamera::kTrackingOnly);
    both->SetReconstructionMode(TrackerCamera::kTrackingOnly);
    both->SetSelected(true);
    plain->SetShowFieldOfView(true);
    Look({2.2f, 2.0f, -0.4f}, {0.3f, 1.0f, 1.5f});
    QImage frame = Frame(QStringLiteral("cameras"));
    ASSERT_EQ(4, set->GetSize());
    struct Expect {
        int entry;
        Rgba colour;
    };
    // The edge from the apex to the upper corner that faces the view.
    for (const Expect& e : {Expect{0, kRed}, Expect{1, kYellow}, Expect{2, kGrey}, Expect{3, kOlive}}) {
        // The midpoint of the edge: the apex is at (0, 0, -0.112) and the corner at (-0.07,
        // 0.0525, 0.028), and half their sum is (-0.035, 0.02625, -0.042).
        const QPoint edge = Pixel(*set->GetAt(e.entry), -0.035f, 0.02625f, -0.042f);
        EXPECT_TRUE(ColourAround(frame, edge, e.colour)) << "camera " << e.entry << " at " << edge.x() << "," << edge.y();
    }
    // Only the first camera's field of view is drawn: its far corner ray
    // ends 0.8 m out, the others have none.
    // The view's source factor is one: at the default intensity of 50 % the
    // field of view is full red over the black background.
    const Rgba fov = kRed;
    auto farCorner = [&](int i) {
        // Gives a point 0.75 m along the corner ray, just short of its end at 0.8 m. Half the
        // image size over the focal length gives the slopes, and dividing by the length makes the
        // ray a unit vector. A 1280 by 1024 image gives slopes 0.582 and 0.474, length 1.25, and
        // the point (-0.349, 0.284, 0.6).
        const CRCamera& c = *set->GetAt(i);
        const float x = 0.5f * c.ImageWidth / 1100, y = 0.5f * c.ImageHeight / 1080;
        const float length = std::sqrt(x * x + y * y + 1);
        return Pixel(c, -x / length * 0.75f, y / length * 0.75f, 0.75f / length);
    };
    EXPECT_TRUE(ColourAround(frame, farCorner(0), fov, 4));
    EXPECT_FALSE(ColourAround(frame, farCorner(2), fov, 4));

    // The group's "Show Volume" and "Camera FOV" together show every camera's.
    SetGroup(plain->Group(), 0x0000FF, 0.8, 1);
    frame = Frame(QStringLiteral("cameras-all-fields-of-view"));
    EXPECT_TRUE(ColourAround(frame, farCorner(2), fov, 4));

    // "Visible Cameras" off hides the group's cameras.
    SyncGroupSettings settings = plain->Group()->GetSettings();
    // Fields of view are still switched on here, by the group and by the first camera itself, so
    // an empty picture shows that this setting overrides both.
    settings.visibleCameras = 0;
    plain->Group()->ApplySettings(settings);
    frame = Frame(QStringLiteral("cameras-hidden"));
    // Every second pixel in each direction must be exactly black; ASSERT ends the test at the
    // first that is not.
    for (int y = 0; y < frame.height(); y += 2)
        for (int x = 0; x < frame.width(); x += 2) ASSERT_TRUE(ColourNear(frame, x, y, kBackground, 0)) << x << "," << y;
}

TEST_F(CRCameraSetTest, NumbersAndNamesFaceTheViewAndFollowTheDisplaySettings) {
    AddCamera(1, 13, "Front", 5, 0, 1, 1.0f);
    SetGroup(core->CameraAt(0)->Group(), 0x0000FF, 0.3, 0);
    // Straight at the front face, from 0.6 m.
    Look({0, 1, 0.4f}, {0, 1, 1});
    QImage frame = Frame(QStringLiteral("camera-front"));
    const CRCamera& entry = *set->GetAt(0);
    // The corners are sorted because from behind the camera left and right change places on the
    // screen. The tolerance of 40 lets slightly dimmed edge pixels of the letters count as white.
    auto whiteIn = [&](const QImage& image, QPoint a, QPoint b) {
        int white = 0;
        for (int y = std::min(a.y(), b.y()); y <= std::max(a.y(), b.y()); ++y)
            for (int x = std::min(a.x(), b.x()); x <= std::max(a.x(), b.x()); ++x)
                white += ColourNear(image, x, y, {255, 255, 255, 255}, 40);
        return white;
    };
    const QPoint numberA = Pixel(entry, 0.03f, 0.03f, 0.028f), numberB = Pixel(entry, -0.03f, -0.03f, 0.028f);
    const QPoint nameA = Pixel(entry, 0.05f, 0.085f, 0.028f), nameB = Pixel(entry, -0.05f, 0.06f, 0.028f);
    const QPoint syncA = Pixel(entry, 0.07f, -0.06f, 0.028f), syncB = Pixel(entry, -0.07f, -0.085f, 0.028f);
    EXPECT_GT(whiteIn(frame, numberA, numberB), 20);
    EXPECT_GT(whiteIn(frame, nameA, nameB), 20);
    EXPECT_GT(whiteIn(frame, syncA, syncB), 20);
    // The face is black and opaque around the number, solid or not (the
    // view behind it is black too, but not see-through).
    const QPoint face = Pixel(entry, 0.055f, 0.04f, 0.028f);
    EXPECT_TRUE(ColourNear(frame, face.x(), face.y(), kBackground, 10));
    EXPECT_EQ(255, PixelAt(frame, face.x(), face.y()).a);
    core->DisplaySettings().SolidCameras = 0;
    frame = Frame(QStringLiteral("camera-front-wire"));
    EXPECT_GT(whiteIn(frame, numberA, numberB), 20);
    EXPECT_EQ(255, PixelAt(frame, face.x(), face.y()).a);

    // From behind, the labels are faces turned away and are not drawn (they
    // would read mirrored); the wire body's number face still shows.
    Look({0, 1, 1.6f}, {0, 1, 1});
    frame = Frame(QStringLiteral("camera-behind"));
    // The same local points as in front, projected again because the view has moved.
    const QPoint backNameA = Pixel(entry, 0.05f, 0.085f, 0.028f), backNameB = Pixel(entry, -0.05f, 0.06f, 0.028f);
    const QPoint backSyncA = Pixel(entry, 0.07f, -0.06f, 0.028f), backSyncB = Pixel(entry, -0.07f, -0.085f, 0.028f);
    EXPECT_EQ(0, whiteIn(frame, backNameA, backNameB));
    EXPECT_EQ(0, whiteIn(frame, backSyncA, backSyncB));
    EXPECT_GT(whiteIn(frame, Pixel(entry, 0.03f, 0.03f, 0.028f), Pixel(entry, -0.03f, -0.03f, 0.028f)), 20);
    // Returns to the front, since numberA and the other corners used below were projected from
    // this view.
    Look({0, 1, 0.4f}, {0, 1, 1});

    cDisplaySettings& display = core->DisplaySettings();
    // Both settings go off together, so the three zeros do not tell which setting governs which
    // text.
    display.ShowCameraLabels = 0;
    display.CameraDisplayMode = 0;
    frame = Frame(QStringLiteral("camera-front-plain"));
    EXPECT_EQ(0, whiteIn(frame, numberA, numberB));
    EXPECT_EQ(0, whiteIn(frame, nameA, nameB));
    EXPECT_EQ(0, whiteIn(frame, syncA, syncB));
}

TEST_F(CRCameraSetTest, AViewWhoseEyeSitsAtACameraDoesNotDrawIt) {
    TrackerCamera* camera = AddCamera(1, 13, "Eye", 1, 0, 1, 1.5f);
    // The field of view is asked for twice, by the group and by the camera, so a black picture can
    // only come from the eye's position.
    SetGroup(camera->Group(), 0x0000FF, 2.0, 1);
    camera->SetShowFieldOfView(true);
    // Along the camera's own view: its field of view would frame the picture.
    Look({0, 1, 1.5f}, {0, 1, 0});
    QImage frame = Frame(QStringLiteral("camera-eye"));
    for (int y = 0; y < frame.height(); y += 2)
        for (int x = 0; x < frame.width(); x += 2) ASSERT_TRUE(ColourNear(frame, x, y, kBackground, 0)) << x << "," << y;
    Look({0, 1, 1.4f}, {0, 1, 0});
    frame = Frame(QStringLiteral("camera-eye-behind"));
    // The camera is now behind the eye, its front face at z = 1.472 against the eye's 1.4, so its
    // body and labels cannot light any pixel. What is counted comes from the field of view ahead.
    int lit = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) lit += !ColourNear(frame, x, y, kBackground, 0);
    EXPECT_GT(lit, 100) << "0.1 m ahead of the camera its field of view shows";
}

}  // namespace
