/*
 * Feeds the position of each object in a frame to a trajectorizer, then writes the linked patterns
 * back onto the frame as labels. Objects go in tagged with their index in the frame, so a record
 * with a tag finds its object again, while a negative tag marks a marker the frame lacks, which is
 * appended if there is room.
 */
#include "camera/modules/cModuleActiveLabel.h"

#include "camera/Frame.h"

namespace CameraLibrary {

namespace {
// Every object passes the tracker's shape tests with this area and box.
constexpr float kObjectArea = 20;
constexpr int kObjectBox = 10;
constexpr int kSteadyPattern = 255;
}  // namespace

cModuleActiveLabel::cModuleActiveLabel() {
    mTrajectorizer.SetMaxObjects(kFirstTrajectoryId);
}

void cModuleActiveLabel::Reset() {
    mTrajectorizer.Reset();
}

void cModuleActiveLabel::PreviewFrame(Camera* camera, Frame* frame) {
    if (!frame) return;
    mTrajectorizer.NextFrame(frame->FrameID());
    for (int i = 0; i < frame->ObjectCount(); ++i) {
        FrameObject* object = frame->Object(i);
        mTrajectorizer.AddObject(object->X(), object->Y(), kObjectArea, kObjectBox, kObjectBox, i);
    }
    mTrajectorizer.LinkFrames();
    // The tags stay valid during this loop because objects are only appended in it; steady ones
    // are removed after it ends.
    for (int i = 0; i < mTrajectorizer.ObjectCount(); ++i) {
        const auto* record = mTrajectorizer.Object(i);
        if (record->tag >= 0) {
            if (record->tag < frame->ObjectCount())
                frame->Object(record->tag)->SetLabel(record->pattern);
        } else if (frame->ObjectCount() < Frame::kMaxObjects) {
            const int n = frame->ObjectCount();
            frame->SetObjectCount(n + 1);
            FrameObject* object = frame->Object(n);
            object->Reset();
            object->SetCentroid(record->x, record->y, record->area, 1);
            object->SetLabel(record->pattern);
        }
    }
    // Walks down from the end so that a removal does not disturb the indices still to be visited.
    for (int i = frame->ObjectCount() - 1; i >= 0; --i)
        if (frame->Object(i)->Label() == kSteadyPattern) frame->RemoveObject(i);
}

void cModulePoorLabel::PreviewFrame(Camera* camera, Frame* frame) {
    if (!frame) return;
    for (int i = 0; i < frame->ObjectCount(); ++i) frame->Object(i)->SetLabel(i);
}

}  // namespace CameraLibrary
