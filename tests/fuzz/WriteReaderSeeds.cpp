// The seed inputs of the camera targets and of the readers of user files, device
// files and what clients send, made by the formats' own writers where the code
// has one (the settings store, the lens cache, the zip archives, the camera
// masks, the device emulator's packets) and by hand after the formats' layouts
// where only peers write them (streaming and VRPN clients, hub replies).

#include "calibration/cLensRecord.h"
#include "camera/cBlockControlRLE.h"
#include "camera/transport/DiscoveryMessages.h"
#include "core/ZippedFile.h"
#include "core/cPersistentSettings.h"
#include "core/cSerializer.h"
#include "streaming/StreamingPackets.h"
#include "tests/fuzz/SeedFiles.h"
#include "tests/support/CameraPackets.h"
#include "tools/device_emulator/FramePackets.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TarvexFuzz::Bytes;

// Builds inputs for the reader targets in memory and hands them to Put, which writes them below
// the folder kept in gSeedFolder. WriteReaderSeeds sets that folder first and then runs the groups
// in turn; the folder is the only state in memory they share. Most seeds grow from the inside out:
// a payload, a packet or record header around it, and last a Join that puts the target's selector
// bytes in front. The settings and lens groups go by way of real files, which they save and read
// back. A failed lens save, a failed zip write or a mask form that is too short ends the process
// with status 1.
fs::path gSeedFolder;

// The folder is read from gSeedFolder at the call, so WriteReaderSeeds must have set it before the
// first seed; until then it is an empty path.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    TarvexFuzz::WriteSeedFile(gSeedFolder, target, name, bytes);
}

using TarvexFuzz::ContentOf;

// A file that cannot be opened yields empty bytes and no error, so the caller has to know that the
// file was written. Binary mode keeps line ends as they are stored.
Bytes FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The parts follow each other with no length or separator, so a target has to find the borders
// from the content. An empty part adds nothing. In the calls a braced {0} is a part of one zero
// byte, not an empty one.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// With the default the text keeps its terminator, so Text("x") is two bytes, 78 00. Passing false
// leaves it out, for file content and for text that is padded by other means.
Bytes Text(const std::string& text, bool zero = true) {
    Bytes bytes(text.begin(), text.end());
    if (zero) bytes.push_back(0);
    return bytes;
}

// Joins datagrams with the 0xFE 0xFF separator the datagram targets cut at.
Bytes Datagrams(const std::vector<Bytes>& datagrams) {
    // The separator goes between datagrams only: two of them give A FE FF B, a single one stays as
    // it is. The content is not escaped, so a datagram that held FE FF itself would be cut there.
    Bytes out;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        if (i > 0) out.insert(out.end(), {0xFE, 0xFF});
        out.insert(out.end(), datagrams[i].begin(), datagrams[i].end());
    }
    return out;
}

// Fills a store with an int, a double and a block of data, then puts the resulting file behind
// three different edit requests.
void SettingsStoreSeeds() {
    Core::cPersistentSettings store;
    store.ClearAll();
    store.SetInt("WandType", 2);
    store.SetDouble("WandLength", 0.5);
    Core::cSerializer prefs(16);
    for (int i = 0; i < 40; ++i) prefs.WriteInt(i * 37);
    store.SetData("DisplayPreferences", prefs);
    // The file is read while the store still exists and without a separate save call, so the seeds
    // rely on the Set calls having reached the disk by now.
    const Bytes file = FileBytes(store.FilePath());
    // The layout is a selector byte, two zero-terminated strings and then the file, which comes
    // last because nothing marks its end. The selectors 0, 4 and 8 tell the three requests apart.
    Put("core_persistent_settings_fuzz", "new-int", Join({{0}, Text("CalibrationThreads"), Text("\x04"), file}));
    // The @ is no hex digit, so it ends the escape before it and counts as a byte of its own. That
    // makes eight bytes, the size of a double, none of them zero, ahead of the terminator.
    Put("core_persistent_settings_fuzz", "replace-double", Join({{4}, Text("x"), Text("\x01\x02\x03\x04\x05\x06\x07@"), file}));
    Put("core_persistent_settings_fuzz", "replace-data", Join({{8}, Text("x"), Text("blob bytes"), file}));
}

void LensCacheSeed() {
    cLensRecord lens;
    lens.cx = 320.5;
    lens.cy = 240.25;
    lens.fx = lens.fy = 1120.0;
    lens.k1 = -0.12;
    lens.k2 = 0.03;
    lens.imagerWidth = 0.0048;
    lens.imagerHeight = 0.0036;
    lens.imageWidth = 640;
    lens.imageHeight = 480;
    // The number 777 names the cache entry and must be the same here and in CacheFile below.
    // Without the exit a failed save would leave a seed with little more than its selector byte.
    if (!lens.Save(777)) std::exit(1);
    Put("calibration_lens_cache_fuzz", "lens-cache", Join({{0}, FileBytes(cLensRecord::CacheFile(777))}));
}

// Adds the files one at a time: a round reads the archive so far, writes a larger one into next,
// and makes that the input of the following round. The order of the list is therefore the order in
// which the files are added.
Bytes Archive(const std::vector<std::pair<const char*, Bytes>>& files) {
    Core::cSerializer archive(16);
    for (const auto& [name, bytes] : files) {
        Core::cSerializer content(16), next(16);
        content.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
        if (!CameraLibrary::WriteZippedFile(name, archive, next, content)) std::exit(1);
        // Emptied first, so that the new archive takes the place of the old one instead of being
        // appended to it.
        archive.Clear();
        archive.WriteSerializer(next);
    }
    return ContentOf(archive);
}

void ArchiveSeeds() {
    Bytes calibration(300);
    for (std::size_t i = 0; i < calibration.size(); ++i) calibration[i] = static_cast<std::uint8_t>(i % 11);
    // The two leading bytes are set after the loop, which would otherwise overwrite them with 0
    // and 1.
    calibration[0] = 0xFF;
    calibration[1] = 0x88;
    const Bytes storage = Archive({{"calibration.cal", calibration},
                                   {"calibration.txt", Text("Camera bar calibration\r\n", false)}});
    // Byte 0: the file read (low two bits) and the file written (next two).
    Put("camera_bar_storage_fuzz", "replace-calibration", Join({{0}, storage}));
    // The shift binds before the or, so the byte is 2 | 12 = 14: file 2 is read and file 3 is
    // written.
    Put("camera_bar_storage_fuzz", "add-settings", Join({{2 | 3 << 2}, storage}));
    // The selector byte is the whole input, so the storage behind it has no bytes at all.
    Put("camera_bar_storage_fuzz", "empty-storage", {0});

    Bytes image(700);
    // The cast keeps the low eight bits, so i = 20 gives 260 - 256 = 4. As 13 is odd, 256 bytes
    // pass before the pattern repeats.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    Put("camera_device_image_fuzz", "bitstream-archive", Join({{0, 0}, Archive({{"bitstream.dat", image}})}));
    // These are the first 250 of the 700 bytes as they are, with no archive around them, behind a
    // selector of two bytes.
    Put("camera_device_image_fuzz", "override-60", Join({{1, 68}, Bytes(image.begin(), image.begin() + 250)}));
}

// The first bytes 2, 3, 1 and 0 cover the four combinations of the two selector bits.
void HubSeeds() {
    // Byte 0: bit 0 the hub revision 24, bit 1 the built-in checksum in bytes 3 and 4.
    Put("camera_hub_status_fuzz", "loaded-current", {2, 0x00, 0x70, 0x01, 0x00, 0x00, 0x00});
    Put("camera_hub_status_fuzz", "not-loaded", {3, 0x00, 0x70, 0x00, 0x00, 0x00, 0x00});
    // Bit 1 is clear, so the checksum is the seed's own 0x12 0x34. Bytes 3 and 4 are counted from
    // the byte after the selector.
    Put("camera_hub_status_fuzz", "other-checksum", {1, 0x00, 0x70, 0x01, 0x12, 0x34});
    // The reply ends after two bytes, before the byte that differs between the loaded and the
    // not-loaded seed and before the checksum.
    Put("camera_hub_status_fuzz", "short", {0, 0x00, 0x70});
}

// The header is four bytes, the id and the payload length, both 16 bits with the low byte first.
// The length leaves out the header: Packet(99, Text("x")) is 63 00 02 00 78 00. A payload above
// 65535 bytes would not fit the length field, which keeps the low 16 bits.
Bytes Packet(std::uint16_t id, const Bytes& payload) {
    Bytes out = {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8),
                 static_cast<std::uint8_t>(payload.size() & 0xFF),
                 static_cast<std::uint8_t>(payload.size() >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void StreamingSeeds() {
    // The braces zero the fields, so the rest of the name and whatever is not set below do not
    // vary from run to run.
    sStreamSender sender{};
    std::snprintf(sender.name, sizeof(sender.name), "%s", kServerSenderName);
    const unsigned char version[4] = {2, 4, 0, 0};
    std::memcpy(sender.applicationVersion, version, 4);
    std::memcpy(sender.protocolVersion, version, 4);
    Bytes senderBytes(sizeof(sender));
    // The struct goes in as it lies in memory, so the seed has the field layout and byte order of
    // the machine that runs this program.
    std::memcpy(senderBytes.data(), &sender, sizeof(sender));
    const Bytes ping = Packet(kMessagePing, senderBytes);
    Put("app_streaming_command_fuzz", "ping-and-models",
        Datagrams({ping, Packet(kMessageModelDefRequest, {})}));
    Put("app_streaming_command_fuzz", "requests",
        Datagrams({Packet(kMessageRequest, Text("UnitsToMillimeters")),
                   Packet(kMessageRequest, Text("FrameRate")), Packet(kMessageRequest, Text("Other"))}));
    // The middle datagram is two bytes, half a header. The last one has a full header with length
    // 0, so it is a ping that lacks the sender block.
    Put("app_streaming_command_fuzz", "unknown-and-short",
        Datagrams({Packet(99, Text("x")), {0x00, 0x00}, Packet(kMessagePing, {})}));
}

// Writes the highest byte first. The cast keeps the low eight bits of each shifted value, so
// negative ids work too: -2 becomes FF FF FF FE.
void PutBigEndian(Bytes& out, std::int32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One VRPN message: the 24-byte header (total length, time, sender, type,
// padding) and the payload padded to 8 bytes, big-endian.
Bytes VrpnMessage(std::int32_t sender, std::int32_t type, const Bytes& payload) {
    Bytes out;
    // The length counts the header and the payload but not the padding at the end. A payload of 10
    // bytes gives 34 here, while the message takes 40 bytes.
    PutBigEndian(out, static_cast<std::int32_t>(24 + payload.size()));
    PutBigEndian(out, 1700000000);
    PutBigEndian(out, 250000);
    PutBigEndian(out, sender);
    PutBigEndian(out, type);
    PutBigEndian(out, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    // Rounds the payload up to a multiple of 8: 0 stays 0, 10 becomes 16 and 20 becomes 24. The
    // new size is never below the old one, so this only appends zeros.
    out.resize(24 + (payload.size() + 7) / 8 * 8, 0);
    return out;
}

// Gives a name to a number: the id travels in the sender field and the kind in the type field. The
// payload is the name's length with its terminator, the name, and the zero. "Tracker0" has length
// 9 and a payload of 13 bytes, so the message takes 24 + 16 = 40 bytes.
Bytes VrpnDescription(std::int32_t id, std::int32_t kind, const std::string& name) {
    Bytes payload;
    PutBigEndian(payload, static_cast<std::int32_t>(name.size() + 1));
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    return VrpnMessage(id, kind, payload);
}

void VrpnSeeds() {
    // Byte 0 clear: the target sends a valid cookie first.
    const Bytes described = Join({VrpnDescription(0, -1, "Tracker0"),
                                  VrpnDescription(0, -2, "vrpn_Base ping_message"),
                                  VrpnDescription(1, -2, "vrpn_Tracker Pos_Quat")});
    // The last message uses sender 0 and type 0, which the descriptions ahead of it have named, so
    // the order of the parts matters. It has no payload and is a bare header.
    Put("app_vrpn_fuzz", "describe-and-ping", Join({{0}, described, VrpnMessage(0, 0, {})}));
    // Here the sender field carries the UDP port, 40000, and the payload is the plain host text
    // without the length that VrpnDescription puts first.
    Put("app_vrpn_fuzz", "udp-description", Join({{0}, VrpnMessage(40000, -3, Text("127.0.0.1"))}));
    Bytes cookie = Text("vrpn: ver. 07.38  0", false);
    // The text has 19 characters; five zeros fill it up to the 24 bytes of a cookie, so that the
    // message starts where the reader expects it.
    cookie.resize(24, 0);
    // Sender 3 and type 7 have no description in this seed. The 20 payload bytes are padded to 24,
    // which makes the message 48 bytes.
    Put("app_vrpn_fuzz", "own-cookie", Join({{1}, cookie, VrpnMessage(3, 7, Bytes(20, 0x41))}));
}

// Packets are built once and used for several targets: the emulator's object and segment packets
// go whole to the device target and as datagrams to the Ethernet target.
void CameraSeeds() {
    using namespace TarvexTest;
    // camera_packet_fuzz: byte 0 the path (low two bits) and delivery flags.
    const Bytes segments = MakePacket(0, 0, 1, Concat({SegmentRecord(10, 20, 29), SegmentRecord(11, 30, 31)}));
    const Bytes objects = MakePacket(0, 2, 5, ObjectPayload({ObjectRecord(2000, 300, 12),
                                                             ObjectRecord(900, 1200, 30)},
                                                            {}));
    Put("camera_packet_fuzz", "segments", Join({{0x00}, segments}));
    // The low two bits of 0x30 are clear, so this takes the same path as the segments, with two of
    // the delivery flags set.
    Put("camera_packet_fuzz", "objects", Join({{0x30}, objects}));
    Put("camera_packet_fuzz", "command-pipe", Join({{0x01}, {0x00, 0x70, 0x01, 0x00, 0x00}}));
    Put("camera_packet_fuzz", "replayed", Join({{0x02}, segments}));

    // camera_device_packet_fuzz: byte 0 the revision (index into the
    // target's list of 18; plus 18 for the replay path).
    Put("camera_device_packet_fuzz", "rev4-report", Join({{0}, SegmentReport({Rev4SegmentRecord(20, 50, 60)})}));
    Put("camera_device_packet_fuzz", "rev12-segments",
        Join({{6}, MakeUsbPacket(1, 0, 42, Concat({SegmentRecord(10, 20, 29)}))}));
    // Index 6 again, the revision of the seed above, moved to the replay path. The 18 is the
    // length of the target's list and has to change with it.
    Put("camera_device_packet_fuzz", "rev12-precision-replay",
        Join({{6 + 18}, MakeUsbPacket(1, 4, 43, PrecisionPayload(40, {{10, 12, {60, 90, 60}}}))}));
    Put("camera_device_packet_fuzz", "rev21-objects",
        Join({{10}, MakeUsbPacket(1, 2, 5, ObjectPayload({ObjectRecord(4000, 800, 20)}, {}))}));
    // 17 is the last index of the list; 18 would be index 0 on the replay path.
    Put("camera_device_packet_fuzz", "rev16-segments",
        Join({{17}, MakeUsbPacket(1, 0, 7, Concat({SegmentRecord(3, 4, 9)}))}));

    // Ethernet devices: whole packets from the emulator.
    TarvexEmulator::FrameHeader header;
    header.frameCounter = 12;
    header.timeStamp = 123456789;
    // At a million ticks a second the time stamp above stands for 123.456789 seconds.
    header.timeStampFrequency = 1000000;
    header.timeStampValid = true;
    const std::vector<TarvexEmulator::Blob> blobs = {{10, 8, 3, 255}, {22, 14, 2, 200}};
    // The image is plain bytes and does not carry its size, so the calls below must repeat the
    // same 32 by 24.
    const Bytes image = TarvexEmulator::RenderImage(blobs, 32, 24);
    const Bytes objectPacket = TarvexEmulator::ObjectPacket(blobs, header);
    const Bytes segmentPacket = TarvexEmulator::SegmentPacket(image, 32, 24, 100, header);
    const Bytes precisionPacket = TarvexEmulator::PrecisionPacket(image, 32, 24, 100, header);
    const Bytes mjpegPacket = TarvexEmulator::MJPEGPacket(
        TarvexEmulator::MJPEGScanData(image, 32, 24, TarvexEmulator::MJPEGQuantTableForCode(1)), 1, header);
    Put("camera_device_packet_fuzz", "rev23-objects", Join({{13}, objectPacket}));
    Put("camera_device_packet_fuzz", "rev26-segments", Join({{14}, segmentPacket}));

    // camera_ethernet_fuzz: byte 0 the video type (0, 1, 2, 4, 6 by index),
    // then the datagrams.
    Put("camera_ethernet_fuzz", "segment-fragments",
        Join({{0}, Datagrams(TarvexEmulator::Fragment(segmentPacket, 64))}));
    Put("camera_ethernet_fuzz", "objects", Join({{1}, Datagrams({objectPacket})}));
    // The selector is an index, not the type: index 3 stands for video type 4, and index 4 in the
    // next seed for type 6.
    Put("camera_ethernet_fuzz", "precision-fragments",
        Join({{3}, Datagrams(TarvexEmulator::Fragment(precisionPacket, 80))}));
    Put("camera_ethernet_fuzz", "mjpeg", Join({{4}, Datagrams(TarvexEmulator::Fragment(mjpegPacket, 200))}));
    // GrayscaleFragments already returns separate datagrams, so no Fragment call is needed.
    Put("camera_ethernet_fuzz", "grayscale", Join({{2}, Datagrams(TarvexEmulator::GrayscaleFragments(image, 32, 24))}));
    TarvexEmulator::TelemetryRecord telemetry;
    telemetry.frameId = 12;
    telemetry.timecodePresent = true;
    telemetry.timecode = 0x01020304;
    Put("camera_ethernet_fuzz", "telemetry", Join({{0}, Datagrams({TarvexEmulator::TelemetryPacket(telemetry)})}));

    // camera_mjpeg_fuzz: width - 1, height - 1, quality code, a spare byte, the scan data.
    for (int code = 0; code < 4; ++code)
        Put("camera_mjpeg_fuzz", "quality-" + std::to_string(code),
            Join({{31, 23, static_cast<std::uint8_t>(code), 0},
                  TarvexEmulator::MJPEGScanData(image, 32, 24, TarvexEmulator::MJPEGQuantTableForCode(code))}));

    // camera_mask_load_fuzz: byte 0 the grid (and bit 7 a header made by the
    // target), then the stored form.
    CameraLibrary::cBlockControlRLE mask(nullptr, 64, 8, 4);
    // Sets seven neighbouring blocks, x from 2 to 8, and then a lone block in another row, so the
    // stored form has both a run and a single block.
    for (int x = 2; x < 9; ++x) mask.SetBlock(x, 1, true);
    mask.SetBlock(15, 0, true);
    Core::cSerializer stored(16);
    mask.Save(stored);
    const Bytes form = ContentOf(stored);
    // The second seed skips 17 bytes of header, and this check keeps begin() + 17 from passing the
    // end. A form of exactly 17 bytes would give a seed with no tokens.
    if (form.size() < 17) std::exit(1);
    Put("camera_mask_load_fuzz", "stored", Join({{0}, form}));
    Put("camera_mask_load_fuzz", "tokens", Join({{0x80}, Bytes(form.begin() + 17, form.end())}));

    // camera_discovery_fuzz: one datagram.
    namespace Discovery = CameraLibrary::Discovery;
    const auto id = Discovery::DeviceIdFromText("M012345");
    // The 0x02 in the first byte marks a locally administered address, one that is not assigned by
    // a maker.
    const unsigned char mac[6] = {0x02, 0x00, 0x00, 0x12, 0x34, 0x56};
    const Discovery::Message announce = Discovery::Announce(id.data(), 11, mac);
    // No selector goes in front here: the message itself is the whole input.
    Put("camera_discovery_fuzz", "announce", Bytes(announce.begin(), announce.end()));
    const Discovery::Message ready = Discovery::DeviceMessage(Discovery::kReady, id.data());
    Put("camera_discovery_fuzz", "ready", Bytes(ready.begin(), ready.end()));
    const Discovery::Message presence = Discovery::DeviceMessage(Discovery::kPresence, id.data());
    Put("camera_discovery_fuzz", "presence", Bytes(presence.begin(), presence.end()));
}

}  // namespace

// Called by fuzz_seeds with its folder, after it pointed the user's folders
// at a scratch folder.
void WriteReaderSeeds(const std::filesystem::path& folder) {
    gSeedFolder = folder;
    // This group and the next one save real settings and cache files before they read them back,
    // which is why the user's folders must already point elsewhere.
    SettingsStoreSeeds();
    LensCacheSeed();
    ArchiveSeeds();
    HubSeeds();
    StreamingSeeds();
    VrpnSeeds();
    CameraSeeds();
}
