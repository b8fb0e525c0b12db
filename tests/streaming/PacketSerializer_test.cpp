/*
 * Checks the packet writer byte by byte and at its size limits. The layout tests serialize one
 * fixed set of records for ten client versions and compare the payload with bytes built by hand
 * through Bytes, so a wrong order, width or missing field shows up as a difference. The limit
 * tests feed counts, names and lists that are too large and read the result back with the decoders
 * of StreamingTestClient, because there the exact cut matters less than a packet that still
 * parses. Packets and frame records are allocated on the heap, and each test builds its own data.
 */
#include "streaming/PacketSerializer.h"

#include "tests/streaming/StreamingTestClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using streaming_test::Bytes;
using streaming_test::ClientLayout;

// Copies just the byteCount bytes that the packet declares, so comparing the result with an
// expected vector checks the declared length as well as the content.
std::vector<uint8_t> PayloadOf(const sPacket& packet) {
    return {packet.payload, packet.payload + packet.byteCount};
}

// One frame holding one of everything, with the arrays it points to.
struct SampleFrame {
    // The frame holds raw pointers into these member arrays, so a SampleFrame has to stay where it
    // was built and outlive its use. A moved-to object would carry a frame that still points into
    // the old one.
    MarkerData setMarkers[2] = {{1, 2, 3}, {4, 5, 6}};
    MarkerData unlabeled[1] = {{7, 8, 9}};
    MarkerData bodyMarkers[2] = {{10, 11, 12}, {13, 14, 15}};
    int bodyMarkerIds[2] = {101, 102};
    float bodyMarkerSizes[2] = {0.01f, 0.02f};
    MarkerData boneMarkers[1] = {{2, 2, 2}};
    sStreamRigidBody bone{};
    std::unique_ptr<sFrameOfMocapData> frame = std::make_unique<sFrameOfMocapData>();

    SampleFrame() {
        sFrameOfMocapData& f = *frame;
        f.frameNumber = 1234;
        f.markerSetCount = 1;
        std::strcpy(f.markerSets[0].name, "Set");
        f.markerSets[0].markerCount = 2;
        f.markerSets[0].markers = setMarkers;
        f.unlabeledMarkerCount = 1;
        f.unlabeledMarkers = unlabeled;
        f.rigidBodyCount = 1;
        // The values run in the order id, position, rotation, marker count, three marker arrays
        // and a last float. Two markers are declared, so each of the three arrays holds two
        // entries.
        f.rigidBodies[0] = {
            5, 0.1f, 0.2f, 0.3f, 0, 0, 0, 1, 2, bodyMarkers, bodyMarkerIds, bodyMarkerSizes, 0.5f};
        // A bone without marker ids and sizes: both are sent as zeros.
        bone = {(3 << 16) | 1, 1, 1,           1,       0.5f,    0.5f, 0.5f,
                0.5f,          1, boneMarkers, nullptr, nullptr, 0.25f};
        f.skeletonCount = 1;
        f.skeletons[0] = {3, 1, &bone};
        f.labeledMarkerCount = 1;
        f.labeledMarkers[0] = {77, 3, 4, 5, 0.015f};
        f.latency = 0.004f;
        f.timecode = 0x01020304;
        f.timecodeSubframe = 2;
    }
};

// The payload a client with the given layout must receive for SampleFrame, field by field.
Bytes ExpectedSamplePayload(const ClientLayout& layout) {
    // Sections are appended in wire order, and a section that the layout lacks disappears together
    // with its count. A 1.0 client gets 136 bytes: 4 for the frame number, 36 for the marker set,
    // 16 for unlabeled markers, 64 for the rigid body and 16 for the trailer. Marker details add
    // 20, skeletons 72 and labeled markers 24, which makes 252 for the full layout.
    Bytes b;
    b.I32(1234);
    b.I32(1).Str("Set").I32(2).Xyz(1, 2, 3).Xyz(4, 5, 6);
    b.I32(1).Xyz(7, 8, 9);
    b.I32(1).I32(5).Xyz(0.1f, 0.2f, 0.3f).F32(0).F32(0).F32(0).F32(1).I32(2);
    b.Xyz(10, 11, 12).Xyz(13, 14, 15);
    if (layout.markerDetails) b.I32(101).I32(102).F32(0.01f).F32(0.02f).F32(0.5f);
    if (layout.skeletons) {
        b.I32(1).I32(3).I32(1);
        // The bone id is sent as the full 32-bit word, with skeleton id 3 in the upper half and
        // bone 1 in the lower half: 196609.
        b.I32((3 << 16) | 1).Xyz(1, 1, 1).F32(0.5f).F32(0.5f).F32(0.5f).F32(0.5f).I32(1);
        b.Xyz(2, 2, 2);
        // The bone's null id and size arrays still take their 8 bytes as zeros. Leaving them out
        // would shift the 0.25 that follows and everything after it.
        if (layout.markerDetails) b.I32(0).F32(0).F32(0.25f);
    }
    if (layout.labeledMarkers) b.I32(1).I32(77).Xyz(3, 4, 5).F32(0.015f);
    b.F32(0.004f).U32(0x01020304).U32(2).I32(0);
    return b;
}

// One row of the version table. The name becomes the suffix of the generated test name, so it must
// be unique and hold only characters that GoogleTest accepts there, which is why the versions are
// written with underscores instead of dots.
struct VersionCase {
    const char* name;
    Streaming::ClientVersion version;
    ClientLayout expected;  // written out here, not derived
};

// Carries no state of its own; it exists so that both layout tests below run once for each row of
// the version table.
class FrameLayoutByVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FrameLayoutByVersion, FrameIsByteExact) {
    const VersionCase& c = GetParam();
    SampleFrame sample;
    auto packet = std::make_unique<sPacket>();
    EXPECT_EQ(Streaming::PacketizeFrameOfMocapData(*sample.frame, c.version, packet.get()), 0);
    EXPECT_EQ(packet->messageId, 7);
    // The size is compared separately from the content, so a failure tells at once whether a field
    // is missing or merely holds another value.
    const Bytes expected = ExpectedSamplePayload(c.expected);
    EXPECT_EQ(packet->byteCount, expected.Size());
    EXPECT_EQ(PayloadOf(*packet), expected.Data());
}

TEST_P(FrameLayoutByVersion, DescriptionsAreByteExact) {
    const VersionCase& c = GetParam();
    // The names live in writable arrays because the description takes an array of char*, which
    // string literals cannot fill.
    char nameA[] = "a", nameB[] = "bb";
    char* markerNames[] = {nameA, nameB};
    sStreamMarkerSetDescription set{};
    std::strcpy(set.name, "MS");
    set.markerCount = 2;
    set.markerNames = markerNames;
    sStreamRigidBodyDescription body{};
    std::strcpy(body.name, "Body");
    body = {{}, 7, -1, 0.1f, 0.2f, 0.3f};
    // The aggregate assignment above clears the name with its empty first initializer, so the name
    // has to be written after it.
    std::strcpy(body.name, "Body");
    auto skeleton = std::make_unique<sStreamSkeletonDescription>();
    std::strcpy(skeleton->name, "Skel");
    skeleton->id = 2;
    skeleton->rigidBodyCount = 2;
    // The values are name, id, parent id and offset: Hip has id 1, parent 0 and offset (0, 1, 0).
    skeleton->rigidBodies[0] = {"Hip", 1, 0, 0, 1, 0};
    skeleton->rigidBodies[1] = {"Spine", 2, 1, 0, 0.5f, 0};

    auto list = std::make_unique<sDataDescriptions>();
    list->descriptionCount = 5;
    list->descriptions[0].type = kDescriptionMarkerSet;
    list->descriptions[0].data.markerSet = &set;
    list->descriptions[1].type = kDescriptionRigidBody;
    list->descriptions[1].data.rigidBody = &body;
    list->descriptions[2].type = kDescriptionSkeleton;
    list->descriptions[2].data.skeleton = skeleton.get();
    list->descriptions[3].type = 9;  // unknown: its type word only
    list->descriptions[3].data.markerSet = nullptr;
    list->descriptions[4].type = kDescriptionRigidBody;  // no record: left out
    list->descriptions[4].data.rigidBody = nullptr;

    auto packet = std::make_unique<sPacket>();
    EXPECT_EQ(Streaming::PacketizeDataDescriptions(*list, c.version, packet.get()), 0);
    EXPECT_EQ(packet->messageId, 5);

    // Rigid body names, including those of a skeleton's bones, depend on the same flag as marker
    // details. The names of marker sets and skeletons are expected for every version.
    const bool names = c.expected.markerDetails;
    Bytes b;
    // Five entries go in but the count on the wire is 4, because the rigid body without a record
    // is dropped from the count as well as from the data. A count of 5 would send a reader looking
    // for an entry past the end.
    b.I32(4);
    b.I32(0).Str("MS").I32(2).Str("a").Str("bb");
    b.I32(1);
    if (names) b.Str("Body");
    b.I32(7).I32(-1).Xyz(0.1f, 0.2f, 0.3f);
    b.I32(2).Str("Skel").I32(2).I32(2);
    if (names) b.Str("Hip");
    b.I32(1).I32(0).Xyz(0, 1, 0);
    if (names) b.Str("Spine");
    b.I32(2).I32(1).Xyz(0, 0.5f, 0);
    // The entry of unknown type 9 is counted and contributes these four bytes, with nothing behind
    // them.
    b.I32(9);
    EXPECT_EQ(packet->byteCount, b.Size());
    EXPECT_EQ(PayloadOf(*packet), b.Data());
}

// The rows sit on both sides of each change: nothing extra in 1.x, marker details from 2.0,
// skeletons from 2.1 and labeled markers from 2.3. 1.9 shows that a high minor number does not
// make up for a low major one, and 3.0 that a minor of 0 takes nothing away from a higher major. A
// client of version 0.0 gets the full layout.
INSTANTIATE_TEST_SUITE_P(
    Versions, FrameLayoutByVersion,
    ::testing::Values(VersionCase{"Unidentified", {0, 0, 0, 0}, {true, true, true}},
                      VersionCase{"V1_0", {1, 0, 0, 0}, {false, false, false}},
                      VersionCase{"V1_9", {1, 9, 9, 9}, {false, false, false}},
                      VersionCase{"V2_0", {2, 0, 0, 0}, {true, false, false}},
                      VersionCase{"V2_1", {2, 1, 0, 0}, {true, true, false}},
                      VersionCase{"V2_2", {2, 2, 0, 0}, {true, true, false}},
                      VersionCase{"V2_3", {2, 3, 0, 0}, {true, true, true}},
                      VersionCase{"V2_9", {2, 9, 0, 0}, {true, true, true}},
                      VersionCase{"V3_0", {3, 0, 0, 0}, {true, true, true}},
                      VersionCase{"V255_255", {255, 255, 255, 255}, {true, true, true}}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// Ten fields of four bytes each: the frame number, five section counts of zero, latency, timecode,
// subframe and the end tag.
TEST(PacketSerializer, EmptyFrameForACurrentClientIsFortyBytes) {
    auto frame = std::make_unique<sFrameOfMocapData>();
    frame->frameNumber = -5;
    frame->latency = 1.5f;
    frame->timecode = 0xffffffff;
    frame->timecodeSubframe = 9;
    auto packet = std::make_unique<sPacket>();
    Streaming::PacketizeFrameOfMocapData(*frame, {}, packet.get());
    const Bytes expected =
        Bytes().I32(-5).I32(0).I32(0).I32(0).I32(0).I32(0).F32(1.5f).U32(0xffffffff).U32(9).I32(0);
    // Checks the hand-built bytes themselves first, so that a slip in the expectation is not
    // mistaken for one in the serializer.
    ASSERT_EQ(expected.Size(), 40u);
    EXPECT_EQ(packet->byteCount, 40);
    EXPECT_EQ(PayloadOf(*packet), expected.Data());
}

TEST(PacketSerializer, PingResponseAndTextMessageAreByteExact) {
    auto packet = std::make_unique<sPacket>();
    std::memset(packet.get(), 0xAB, sizeof(sPacket));  // stale bytes must not leak into the reply
    EXPECT_EQ(Streaming::PacketizePingResponse(packet.get()), 0);
    const std::vector<uint8_t> expected = streaming_test::ExpectedPingResponse();
    ASSERT_EQ(expected.size(), 268u);
    // Compares from the start of the packet rather than from its payload, so the header fields are
    // covered too.
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(packet.get()),
                                   reinterpret_cast<uint8_t*>(packet.get()) + 268),
              expected);

    // The packet still holds the ping reply, so this also shows that id, length and text are all
    // written anew. The length of 12 is eleven characters and the terminating zero.
    EXPECT_EQ(Streaming::PacketizeMessage("hello there", packet.get()), 0);
    EXPECT_EQ(packet->messageId, 8);
    EXPECT_EQ(packet->byteCount, 12);
    EXPECT_EQ(PayloadOf(*packet), Bytes().Str("hello there").Data());

    // A null text is sent like an empty one, as a single zero byte.
    Streaming::PacketizeMessage(nullptr, packet.get());
    EXPECT_EQ(packet->byteCount, 1);
    EXPECT_EQ(packet->payload[0], 0);
}

TEST(PacketSerializer, TextTooLongForOneDatagramIsCut) {
    const std::string text(120000, 't');
    auto packet = std::make_unique<sPacket>();
    Streaming::PacketizeMessage(text.c_str(), packet.get());
    EXPECT_EQ(packet->byteCount, kMaxDatagramPayload);
    EXPECT_EQ(packet->payload[kMaxDatagramPayload - 1], 0);
    // strlen finds the first zero, so this shows that text fills the payload right up to the
    // terminator in the last byte.
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(packet->payload)),
              static_cast<size_t>(kMaxDatagramPayload - 1));
}

// Each count is wrong in its own way: far above the limit, one above it, or negative. Too large
// becomes the capacity of the record and negative becomes zero.
TEST(PacketSerializer, CountsAreLimitedAndUnterminatedNamesCut) {
    auto frame = std::make_unique<sFrameOfMocapData>();
    frame->markerSetCount = 5000;  // above the 200 sets the record holds
    for (int i = 0; i < kMaxMarkerSets; ++i)
        std::snprintf(frame->markerSets[i].name, kMaxNameSize, "s%d", i);
    // Overwrites the terminator too. The serializer must stop at the field's end and send
    // kMaxNameSize - 1 characters plus a zero, or it would read on into the next field.
    std::memset(frame->markerSets[7].name, 'x', kMaxNameSize);  // no NUL in the field
    frame->markerSets[8].markerCount = 3;                       // positions missing: zeros
    frame->unlabeledMarkerCount = -4;
    frame->rigidBodyCount = -1;
    frame->skeletonCount = 1000000;  // record holds 100 skeletons, all empty here
    frame->labeledMarkerCount = 1001;

    auto packet = std::make_unique<sPacket>();
    Streaming::PacketizeFrameOfMocapData(*frame, {}, packet.get());
    const auto decoded =
        streaming_test::DecodeFrame(packet->payload, packet->byteCount, ClientLayout{1, 1, 1});
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->markerSets.size(), 200u);
    EXPECT_EQ(decoded->markerSets[7].first, std::string(kMaxNameSize - 1, 'x'));
    EXPECT_EQ(decoded->markerSets[8].second.size(), 3u);
    EXPECT_EQ(decoded->markerSets[8].second[2], (streaming_test::Xyz{0, 0, 0}));
    EXPECT_EQ(decoded->markerSets[199].first, "s199");
    EXPECT_TRUE(decoded->unlabeledMarkers.empty());
    EXPECT_TRUE(decoded->rigidBodies.empty());
    EXPECT_EQ(decoded->skeletons.size(), 100u);
    // At 20 bytes each, 1000 labeled markers take about 20 kB. The whole frame fits in one
    // datagram, so the record limit of 1000 does the cutting here, not the packet size.
    EXPECT_EQ(decoded->labeledMarkers.size(), 1000u);
    EXPECT_EQ(decoded->endTag, 0);
}

// Data that needs more than one datagram is cut at whole elements: the packet still parses, says
// how many elements it carries, keeps its trailer, and never grows past one datagram.
TEST(PacketSerializer, OversizedFrameIsCutAtWholeElements) {
    constexpr int kMarkersPerBody = 10;
    std::vector<MarkerData> markers(kMarkersPerBody);
    std::vector<int> ids(kMarkersPerBody, 42);
    auto frame = std::make_unique<sFrameOfMocapData>();
    frame->frameNumber = 99;
    frame->rigidBodyCount = kMaxRigidBodies;  // 240 bytes each: far more than a datagram
    for (int i = 0; i < kMaxRigidBodies; ++i) {
        frame->rigidBodies[i].id = i;
        frame->rigidBodies[i].markerCount = kMarkersPerBody;
        // All bodies share the same marker and id arrays; only their ids differ. The size pointers
        // stay unset, so clients with marker details get zeros for the sizes.
        frame->rigidBodies[i].markers = markers.data();
        frame->rigidBodies[i].markerIds = ids.data();
    }
    frame->labeledMarkerCount = 10;
    frame->latency = 0.25f;
    frame->timecode = 7;

    // The two versions give bodies of different size, so the cut falls at a different body in each
    // pass.
    for (const Streaming::ClientVersion version :
         {Streaming::ClientVersion{}, Streaming::ClientVersion{1, 0, 0, 0}}) {
        auto packet = std::make_unique<sPacket>();
        Streaming::PacketizeFrameOfMocapData(*frame, version, packet.get());
        const ClientLayout layout =
            ClientLayout::ForVersion(version.versionMajor, version.versionMinor);
        EXPECT_LE(packet->byteCount, kMaxDatagramPayload);
        const auto decoded =
            streaming_test::DecodeFrame(packet->payload, packet->byteCount, layout);
        ASSERT_TRUE(decoded.has_value()) << "major " << version.versionMajor;
        const size_t bodies = decoded->rigidBodies.size();
        // The bounds are loose on purpose of not fixing an exact number: they prove that a cut
        // took place and that a useful part of the bodies survived it.
        EXPECT_GT(bodies, 100u);
        EXPECT_LT(bodies, static_cast<size_t>(kMaxRigidBodies));
        // Ids were given in index order, so this proves that the leading bodies are kept without
        // gaps.
        for (size_t i = 0; i < bodies; ++i) EXPECT_EQ(decoded->rigidBodies[i].id, int(i));
        // Not even one more body would have fitted.
        const size_t bodySize = 36 + 12 * kMarkersPerBody + (layout.markerDetails ? 84 : 0);
        // The fixed 36 bytes are id, position, rotation and marker count. The 84 are ten ids, ten
        // sizes and one float, so a body takes 240 bytes with marker details and 156 without.
        EXPECT_GT(packet->byteCount + bodySize, size_t(kMaxDatagramPayload));
        // Later sections still use the room that the cut left.
        EXPECT_LE(decoded->labeledMarkers.size(), 10u);
        EXPECT_EQ(decoded->frameNumber, 99);
        EXPECT_EQ(decoded->latency, 0.25f);
        EXPECT_EQ(decoded->timecode, 7u);
        EXPECT_EQ(decoded->endTag, 0);
    }
}

TEST(PacketSerializer, OversizedDescriptionListIsCutAtWholeEntries) {
    constexpr int kNames = 100;
    std::vector<std::string> names(kNames, std::string(30, 'n'));
    std::vector<char*> namePointers;
    // The pointers refer to the buffers inside the strings, so names must not grow or change after
    // this loop.
    for (std::string& name : names) namePointers.push_back(name.data());
    sStreamMarkerSetDescription set{};
    std::strcpy(set.name, "big");
    set.markerCount = kNames;  // about 3 kB per entry
    set.markerNames = namePointers.data();
    auto list = std::make_unique<sDataDescriptions>();
    list->descriptionCount = kMaxDescriptions;
    // Every entry points to the same marker set. One entry takes 3112 bytes: type, the name
    // \"big\" with its zero, the count, and 100 names of 31 bytes.
    for (int i = 0; i < kMaxDescriptions; ++i) {
        list->descriptions[i].type = kDescriptionMarkerSet;
        list->descriptions[i].data.markerSet = &set;
    }
    auto packet = std::make_unique<sPacket>();
    Streaming::PacketizeDataDescriptions(*list, {}, packet.get());
    EXPECT_LE(packet->byteCount, kMaxDatagramPayload);
    const auto decoded =
        streaming_test::DecodeDescriptions(packet->payload, packet->byteCount, {1, 1, 1});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_GT(decoded->size(), 10u);
    EXPECT_LT(decoded->size(), 200u);
    // The last entry is the one a cut would damage, so its full set of 100 names shows that
    // entries are kept whole or dropped.
    EXPECT_EQ(decoded->back().markerNames.size(), size_t(kNames));
}

}  // namespace
