#include "camera/modules/cModuleActiveLabel.h"

#include "camera/Frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace CameraLibrary;

struct Marker {
    float x, y;
    int onPattern;  // bit (frame & 7) set: lit in that frame
};

// Builds frame `id` with the markers lit in it and runs it through the module.
void RunFrame(cModuleActiveLabel& module, Frame& frame, int id, const std::vector<Marker>& markers) {
    frame.Reset();
    frame.SetFrameID(id);
    int n = 0;
    for (const Marker& m : markers) {
        if (!(m.onPattern & (1 << (id & 7)))) continue;
        FrameObject* object = frame.Object(n++);
        object->Reset();
        object->SetCentroid(m.x, m.y, 20, 1);
    }
    frame.SetObjectCount(n);
    module.PreviewFrame(nullptr, &frame);
}

// The label of the frame's object nearest (x, y), -1 when none is within 1 px.
int LabelAt(Frame& frame, float x, float y) {
    for (int i = 0; i < frame.ObjectCount(); ++i) {
        FrameObject* o = frame.Object(i);
        if (std::abs(o->X() - x) < 1 && std::abs(o->Y() - y) < 1) return o->Label();
    }
    return -1;
}

TEST(cModuleActiveLabel, LabelsBlinkingMarkersByPatternAndRemovesSteadyOnes) {
    cModuleActiveLabel module;
    auto frame = std::make_unique<Frame>();
    const Marker steady{100, 100, 0xFF};
    const Marker blinking{300, 200, 0xF7};  // dark in frames with id & 7 == 3
    const std::vector<Marker> markers = {steady, blinking};
    for (int id = 0; id < 8; ++id) {
        RunFrame(module, *frame, id, markers);
        if (id == 3) {
            // Dark: the module puts it back at its predicted place, without
            // this frame's bit.
            const int label = LabelAt(*frame, 300, 200);
            ASSERT_GE(label, 0);
            EXPECT_EQ(label & 0x08, 0);
            EXPECT_EQ(frame->ObjectCount(), 2);
        }
    }
    // Both seen in frames 1..7 except the blinking one in frame 3.
    EXPECT_EQ(LabelAt(*frame, 100, 100), 0xFE);
    EXPECT_EQ(LabelAt(*frame, 300, 200), 0xF6);
    // Frame 8 (bit 0): the steady marker has been seen in all of the last
    // eight frames and is removed; the blinking one stays.
    RunFrame(module, *frame, 8, markers);
    EXPECT_EQ(LabelAt(*frame, 100, 100), -1);
    EXPECT_EQ(LabelAt(*frame, 300, 200), 0xF7);
    EXPECT_EQ(frame->ObjectCount(), 1);
}

TEST(cModuleActiveLabel, AMarkerDarkForThreeFramesIsNoLongerPredicted) {
    cModuleActiveLabel module;
    auto frame = std::make_unique<Frame>();
    const std::vector<Marker> markers = {{50, 50, 0x03}};  // lit in frames 0 and 1 only
    for (int id = 0; id < 5; ++id) RunFrame(module, *frame, id, markers);
    EXPECT_EQ(frame->ObjectCount(), 0);
}

TEST(cModulePoorLabel, LabelsEachObjectWithItsIndex) {
    auto frame = std::make_unique<Frame>();
    frame->SetObjectCount(3);
    for (int i = 0; i < 3; ++i) frame->Object(i)->SetLabel(77);
    cModulePoorLabel module;
    module.PreviewFrame(nullptr, frame.get());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame->Object(i)->Label(), i);
}

}  // namespace
