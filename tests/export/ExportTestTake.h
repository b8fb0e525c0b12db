#pragma once

// A recorded take for the export tests: an application core with one take
// whose timeline has a track of empty frames at a given rate (so the take
// knows its frame period and its frame-time map), and helpers that add marker
// nodes with keys. The core's settings live in a temporary folder.

#include "app/core/cAppCore.h"
#include "app/takes/cTimeline.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/FrameData.h"
#include "mocapcore/Label.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace TarvexTest {

class ExportTestTake {
public:
    // A take of frames 0 .. frameCount - 1 at rate frames per second, made the
    // current take; its time stamps start at startTime.
    ExportTestTake(int frameCount, double rate, const std::string& name = "Exported", double startTime = 5.0) {
        take = core->TakeManager()->CreateTake(name, true);
        EXPECT_NE(take, nullptr);
        auto* timeline = new cTimeline();
        cTimelineTrack* track = timeline->AddTrack();
        track->SetFrameRate(rate);
        for (int i = 0; i < frameCount; ++i) {
            auto frame = std::make_unique<cTimelineFrame>();
            frame->SetTime(startTime + i / rate);
            track->AddFrame(std::move(frame));
        }
        take->SetTimeline(timeline);
    }

    // A recorded marker node with id, keyed at every frame of [first, last]
    // for which position gives true.
    MoCapCore::RealMarker* AddMarker(const MoCapCore::UID& id, int first, int last,
                                     const std::function<bool(int, MoCapCore::Vector3<float>&)>& position) {
        auto* marker = new MoCapCore::RealMarker(id, true);
        EXPECT_TRUE(take->GetScene()->AddNode(marker));
        for (int frame = first; frame <= last; ++frame) {
            MoCapCore::Vector3<float> p;
            if (position(frame, p)) marker->SetPositionKey(frame, p);
        }
        return marker;
    }

    // An unlabelled marker (kind 1) numbered n, named name.
    MoCapCore::RealMarker* AddNamedMarker(int n, const std::string& name, int first, int last,
                                          const std::function<bool(int, MoCapCore::Vector3<float>&)>& position) {
        MoCapCore::RealMarker* marker = AddMarker(MoCapCore::UID(0x1234, n), first, last, position);
        EXPECT_TRUE(marker->SetName(name));
        return marker;
    }

    // Gives the take's first frame a camera record that carries a valid
    // timecode (packed word, low byte first: frames, seconds, minutes, hours).
    void SetStartTimecode(int packed, std::uint32_t subframe) {
        CameraLibrary::Frame frame;
        frame.Reset();
        frame.SetFrameType(2);
        frame.SetTelemetryFlags(0x03);
        frame.SetTimecode(packed, subframe);
        auto record = std::make_unique<CameraLibrary::FrameData>();
        record->FromFrame(frame);
        take->Timeline()->TrackAt(0)->FrameAtIndex(0)->AddRecord(std::move(record));
    }

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    MoCapCore::Take* take = nullptr;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The standard output of a command.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        const int code = ::pclose(pipe);
        if (status) *status = code;
    } else if (status) {
        *status = -1;
    }
    return out;
}

// The FBX text with its template's quoted section keys ("Transport Tool
// Settings":), which assimp's tokenizer refuses, unquoted and their words
// joined: what the reader then takes up to its version check.
inline std::string FbxWithUnquotedSectionKeys(const std::string& text) {
    std::string copy;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find_first_not_of(' ');
        const auto end = line.find("\":  {");
        if (first != std::string::npos && line[first] == '"' && end != std::string::npos) {
            std::string key = line.substr(first + 1, end - first - 1);
            std::replace(key.begin(), key.end(), ' ', '_');
            line = line.substr(0, first) + key + line.substr(end + 1);
        }
        copy += line + "\n";
    }
    return copy;
}

}  // namespace TarvexTest
