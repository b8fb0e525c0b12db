/*
 * Tests reading and writing one record in a camera's storage area through cDeviceDataStorageUSB.
 * StorageCamera overrides the chunk calls: a write lands in its byte vector, and a read is
 * answered at once through OnCommandPipeData, so both directions can be checked without a device.
 * The chunk calls run on the command thread, which is why the vector and the counters are guarded
 * by a mutex, and why a test reads the record back before it looks at the chunks written.
 */
#include "camera/cDeviceDataStorageUSB.h"

#include "camera/Camera.h"
#include "core/ZippedFile.h"
#include "core/cSerializer.h"
#include "tests/support/FakeCameraInput.h"
#include "tests/support/FakeCameraManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace CameraLibrary {
namespace {

using TarvexTest::Bytes;

// A camera whose storage area is a byte vector: read chunks are answered on
// the command pipe as a device would (five bytes before the data), written
// chunks land in the vector.
class StorageCamera : public Camera {
public:
    // Eight header bytes, the capacity, and spare room for the zero fill of the last chunk: a full
    // record of 5628 bytes takes 5636 with its header, which 32-byte chunks round up to 5664.
    explicit StorageCamera(int capacity) : memory(8 + capacity + 256, 0), mCapacity(capacity) {}
    // The command thread calls the overrides below, so it has to end before this class's members
    // are destroyed.
    ~StorageCamera() override { StopCommandThread(); }
    using Camera::SetInput;

    // How the device answers a read chunk: with the chunk, not at all, or
    // with the reply of another command.
    enum Answer { kChunk, kSilent, kOtherReply };
    std::atomic<Answer> answer{kChunk};

    int DeviceStorageSize() override { return mCapacity; }
    void ReadStorageChunk(int offset, int length) override {
        if (answer == kSilent) return;
        // The second byte tells whose reply this is: 0x70 belongs to a storage read, 0x20 to
        // another command.
        Bytes reply = {0x00, static_cast<uint8_t>(answer == kOtherReply ? 0x20 : 0x70), 0x00, 0x00,
                       0x00};
        {
            // The lock covers only the copy out of memory and is released before the reply is
            // handed over, so the camera's handler never runs under it.
            std::lock_guard<std::mutex> guard(mutex);
            ++reads;
            for (int i = 0; i < length; ++i)
                reply.push_back(offset + i < static_cast<int>(memory.size()) ? memory[offset + i] : 0);
        }
        OnCommandPipeData(reply.data(), static_cast<int>(reply.size()));
    }
    // Keeps each chunk in order for the tests and applies it to memory, so that a later read sees
    // it. The copy has no bounds check: offset + length must stay within memory.
    void WriteStorageChunk(int offset, const unsigned char* bytes, int length) override {
        std::lock_guard<std::mutex> guard(mutex);
        writes.emplace_back(bytes, bytes + length);
        std::copy(bytes, bytes + length, memory.begin() + offset);
    }
    // Stores a record directly: version 1, length and payload.
    void Store(int32_t length, const Bytes& payload) {
        std::lock_guard<std::mutex> guard(mutex);
        memory[0] = 1;
        // The length goes into bytes 4 to 7, low byte first, exactly as given. It need not match
        // the payload, which lets a test store -5 or 1 << 30.
        for (int i = 0; i < 4; ++i) memory[4 + i] = static_cast<uint8_t>(length >> (8 * i));
        std::copy(payload.begin(), payload.end(), memory.begin() + 8);
    }

    std::mutex mutex;
    int reads = 0;
    std::vector<Bytes> writes;
    Bytes memory;

private:
    int mCapacity;
};

// Gives 7, 38, 69 and so on. As 31 is odd, no value repeats within 256 bytes, so a chunk put in a
// neighbour's place changes the result.
Bytes Pattern(int n) {
    Bytes bytes(n);
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
}

Bytes Contents(Core::cSerializer& serializer) {
    Bytes bytes(serializer.Remaining());
    serializer.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera = std::make_unique<StorageCamera>(5628);
        camera->SetInput(&input);
        storage = std::make_unique<cDeviceDataStorageUSB>(camera.get());
    }
    // The storage holds a plain pointer to the camera, so it goes first.
    void TearDown() override {
        storage.reset();
        camera->SetInput(nullptr);
    }
    TarvexTest::FakeCameraManager manager;
    TarvexTest::FakeCameraInput input;
    std::unique_ptr<StorageCamera> camera;
    std::unique_ptr<cDeviceDataStorageUSB> storage;
};

TEST_F(StorageTest, ReadsTheStoredLengthInAsFewChunksAsItNeeds) {
    struct Case {
        int32_t length;
        int expectedBytes;
        int expectedChunks;
    };
    // The counts follow from 128-byte chunks whose first one also carries the 8-byte header: 120
    // bytes fit in one chunk, 121 need two. A negative length reads as an empty record, and a huge
    // one is cut to the capacity: 5636 / 128 is just over 44, hence 45 chunks.
    const Case cases[] = {
        {0, 0, 1}, {120, 120, 1}, {121, 121, 2}, {-5, 0, 1}, {1 << 30, 5628, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        camera->Store(c.length, Pattern(std::min(c.length > 0 ? c.length : 0, 5628)));
        camera->reads = 0;
        Core::cSerializer out;
        EXPECT_TRUE(storage->ReadRecord(out));
        const Bytes read = Contents(out);
        EXPECT_EQ(read, Pattern(c.expectedBytes));
        EXPECT_EQ(camera->reads, c.expectedChunks);
    }
}

// With the 8-byte header, 24 payload bytes fill one chunk exactly. One byte more starts a second
// chunk that holds that byte and 31 zeros.
TEST_F(StorageTest, WritesTheRecordIn32ByteChunksFilledWithZeros) {
    Core::cSerializer in;
    const Bytes payload = Pattern(24);
    in.WriteBytes(payload.data(), 24);
    ASSERT_TRUE(storage->WriteRecord(in));
    Core::cSerializer back;
    ASSERT_TRUE(storage->ReadRecord(back));  // queued behind the writes
    EXPECT_EQ(Contents(back), payload);
    ASSERT_EQ(camera->writes.size(), 1u);
    const Bytes header = {1, 0, 0, 0, 24, 0, 0, 0};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), camera->writes[0].begin()));

    camera->writes.clear();
    Core::cSerializer longer;
    const Bytes payload25 = Pattern(25);
    longer.WriteBytes(payload25.data(), 25);
    ASSERT_TRUE(storage->WriteRecord(longer));
    Core::cSerializer back25;
    ASSERT_TRUE(storage->ReadRecord(back25));
    EXPECT_EQ(Contents(back25), payload25);
    ASSERT_EQ(camera->writes.size(), 2u);
    Bytes last(32, 0);
    last[0] = payload25[24];
    EXPECT_EQ(camera->writes[1], last);
}

// The capacity counts the payload alone. The final count also covers the refused write: 5636 bytes
// make 177 chunks, and any chunk sent for the 5629-byte record would raise it.
TEST_F(StorageTest, WriteOverCapacityFailsAndSendsNothing) {
    Core::cSerializer in;
    const Bytes payload = Pattern(5629);
    in.WriteBytes(payload.data(), 5629);
    EXPECT_FALSE(storage->WriteRecord(in));
    Core::cSerializer fits;
    fits.WriteBytes(payload.data(), 5628);
    EXPECT_TRUE(storage->WriteRecord(fits));
    Core::cSerializer back;
    ASSERT_TRUE(storage->ReadRecord(back));
    EXPECT_EQ(Contents(back), Pattern(5628));
    EXPECT_EQ(camera->writes.size(), (5628u + 8u + 31u) / 32u);
}

// Each WriteZippedFile call takes the archive so far and puts the extended one into another
// serializer, so the second entry builds on the first. Looking up the name in capitals shows that
// case does not matter.
TEST_F(StorageTest, ZippedCalibrationSurvivesTheDeviceStorage) {
    Core::cSerializer calibration, other, empty, first, archive;
    const Bytes calibrationBytes = Pattern(2000);
    const Bytes otherBytes = Pattern(300);
    calibration.WriteBytes(calibrationBytes.data(), 2000);
    other.WriteBytes(otherBytes.data(), 300);
    ASSERT_TRUE(WriteZippedFile("notes.txt", empty, first, other));
    ASSERT_TRUE(WriteZippedFile("calibration.cal", first, archive, calibration));
    ASSERT_TRUE(storage->WriteRecord(archive));

    Core::cSerializer stored;
    ASSERT_TRUE(storage->ReadRecord(stored));
    // Copied before the first lookup, so that the second one starts from an archive that has not
    // been read yet.
    Core::cSerializer copy;
    copy.WriteSerializer(stored);
    Core::cSerializer readCalibration, readOther;
    ASSERT_TRUE(ReadZippedFile("CALIBRATION.CAL", stored, readCalibration));
    EXPECT_EQ(Contents(readCalibration), calibrationBytes);
    ASSERT_TRUE(ReadZippedFile("notes.txt", copy, readOther));
    EXPECT_EQ(Contents(readOther), otherBytes);
}

// A chunk the command thread gives up on (no answer within its own time-out,
// or a reply that belongs to another command) is a failed read, never a record
// of length 0.
TEST(DeviceDataStorageUSB, AChunkGivenUpByTheCommandThreadFailsTheRead) {
    for (StorageCamera::Answer answer : {StorageCamera::kSilent, StorageCamera::kOtherReply}) {
        SCOPED_TRACE(answer);
        TarvexTest::FakeCameraManager manager;
        TarvexTest::FakeCameraInput input;
        auto camera = std::make_unique<StorageCamera>(5628);
        // A real record is stored, so a read that wrongly succeeded could not pass for an empty
        // storage.
        camera->Store(300, Pattern(300));
        camera->SetInput(&input);
        camera->answer = answer;
        // Longer than the command thread's time-out, so that its giving up
        // decides the read.
        cDeviceDataStorageUSB storage(camera.get(), 60000);
        Core::cSerializer out;
        EXPECT_FALSE(storage.ReadRecord(out));
        EXPECT_EQ(out.Size(), 0);
        camera->SetInput(nullptr);
    }
}

TEST(DeviceDataStorageUSB, ReadWithoutAnswersGivesUpAtTheTimeLimit) {
    TarvexTest::FakeCameraManager manager;
    // No input: the command thread runs the read but nothing answers it.
    auto camera = std::make_unique<StorageCamera>(5628);
    // With a limit of 50 instead of 60000, the storage's own limit ends the wait here.
    cDeviceDataStorageUSB storage(camera.get(), 50);
    Core::cSerializer out;
    EXPECT_FALSE(storage.ReadRecord(out));
    EXPECT_EQ(out.Size(), 0);
}

}  // namespace
}  // namespace CameraLibrary
