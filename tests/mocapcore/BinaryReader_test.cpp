/*
 * Runs values through the binary writer and reader, in memory and through files on disk, to pin
 * down the byte layout and the behaviour at its edges. The in-memory tests share one stream
 * between writer and reader, so whatever is written is read back in the same order. The file tests
 * save from a writer, then read with both LoadFile and OpenFile. The last test covers a serializer
 * that the caller keeps owning.
 */
#include "mocapcore/BinaryReader.h"

#include "core/cSerializer.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/FilePath.h"
#include "tests/mocapcore/RecordStream.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

using namespace MoCapCore;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BinaryWriter, WritesTheLittleEndianEncoding) {
    MoCapCore::testing::RecordStream s;
    s.writer.WriteShort(-2);
    s.writer.WriteInt64Pair(UID(1, 2));
    s.writer.WriteString("");
    s.writer.WriteBool(true);
    s.writer.WriteUInt(0x01020304);
    // In order: -2 in two's complement, the two 64-bit halves of the identifier with their low
    // byte first, one zero byte for the empty text, one byte for the bool, then 0x01020304
    // reversed. That is 2 + 16 + 1 + 1 + 4 = 24 bytes.
    Bytes expected{0xFE, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 3, 2, 1};
    EXPECT_EQ(s.Bytes(), expected);
}

TEST(BinaryReader, ReadsBackEveryValue) {
    MoCapCore::testing::RecordStream s;
    s.writer.WriteShort(-2);
    s.writer.WriteInt(-123456);
    s.writer.WriteUInt(4000000000u);
    s.writer.WriteInt64(-5);
    s.writer.WriteDouble(2.5);
    s.writer.WriteFloat(-0.25f);
    s.writer.WriteBool(true);
    s.writer.WriteString("take");
    s.writer.WriteInt64Pair(UID(-7, 9));
    s.writer.WriteByte(200);
    // The values carry no type tags, so the reads must repeat the writes in order and width.
    // Nothing remaining at the end shows that the widths agree.
    EXPECT_EQ(s.reader.ReadShort(), -2);
    EXPECT_EQ(s.reader.ReadInt(), -123456);
    EXPECT_EQ(s.reader.ReadUInt(), 4000000000u);
    EXPECT_EQ(s.reader.ReadInt64(), -5);
    EXPECT_EQ(s.reader.ReadDouble(), 2.5);
    EXPECT_EQ(s.reader.ReadFloat(), -0.25f);
    EXPECT_TRUE(s.reader.ReadBool());
    EXPECT_EQ(s.reader.ReadString(), "take");
    EXPECT_EQ(s.reader.ReadInt64Pair(), UID(-7, 9));
    EXPECT_EQ(s.reader.ReadByte(), 200);
    EXPECT_EQ(s.reader.Remaining(), 0);
    // Past the end: zeros and an empty text.
    EXPECT_EQ(s.reader.ReadInt(), 0);
    EXPECT_EQ(s.reader.ReadString(), "");
}

TEST(BinaryStrings, LengthLimitsAndEmbeddedZeros) {
    struct Case {
        std::string written;
        std::string read;
        // Bytes taken in the stream, counting the closing zero: 255 characters take 256, and
        // "ab\0cd" ends at its inner zero and takes 3.
        std::size_t bytes;
    };
    const std::string s255(255, 'a');
    const std::string s300(300, 'b');
    const Case cases[] = {
        {"", "", 1},
        {s255, s255, 256},
        {s300, s300.substr(0, 255), 256},
        {std::string("ab\0cd", 5), "ab", 3},
    };
    for (const Case& c : cases) {
        MoCapCore::testing::RecordStream s;
        s.writer.WriteString(c.written);
        s.writer.WriteInt(77);
        EXPECT_EQ(s.Bytes().size(), c.bytes + 4);
        EXPECT_EQ(s.reader.ReadString(), c.read);
        // The next value is still in step.
        EXPECT_EQ(s.reader.ReadInt(), 77);
    }
}

TEST(BinaryReader, ReadsAnOverlongStoredTextInPiecesWithoutOverrun) {
    MoCapCore::testing::RecordStream s;
    Bytes raw(300, 'z');
    raw.push_back(0);
    s.SetBytes(raw);
    // The first call stops after 256 characters without having met the closing zero. The second
    // goes on from there and ends at the zero with the other 300 - 256 = 44.
    EXPECT_EQ(s.reader.ReadString(), std::string(256, 'z'));
    EXPECT_EQ(s.reader.ReadString(), std::string(44, 'z'));
}

class BinaryFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }
    FilePath Stored(const std::string& name) const {
        std::string s = folder.PathOf(name);
        for (char& c : s)
            if (c == '/') c = '\\';
        return FilePath(s);
    }
    TarvexTest::TempFolder folder{"tarvex-binary"};
};

TEST_F(BinaryFiles, SaveThenLoadAndOpenReadFromTheFirstByte) {
    Fennick::BinaryWriterFactory writers;
    std::unique_ptr<IBinaryWriter> w(writers.CreateWriter());
    w->WriteInt(41);
    w->WriteString("hello");
    ASSERT_TRUE(w->SaveFile(Stored("a.bin")));

    Fennick::BinaryReaderFactory readers;
    std::unique_ptr<IBinaryReader> r(readers.CreateReader());
    r->LoadFile(Stored("missing.bin"));
    // Whatever the reader held before is discarded by LoadFile.
    auto* fr = static_cast<Fennick::BinaryReader*>(r.get());
    // Leftover data in the reader's own serializer: a load that kept it would return 999 first
    // instead of 41.
    fr->Serializer()->WriteInt(999);
    ASSERT_TRUE(r->LoadFile(Stored("a.bin")));
    EXPECT_EQ(r->ReadInt(), 41);
    EXPECT_EQ(r->ReadString(), "hello");

    std::unique_ptr<IBinaryReader> lazy(readers.CreateReader());
    ASSERT_TRUE(lazy->OpenFile(Stored("a.bin")));
    EXPECT_EQ(lazy->ReadInt(), 41);
    EXPECT_EQ(lazy->ReadString(), "hello");

    EXPECT_FALSE(r->LoadFile(Stored("missing.bin")));
    EXPECT_FALSE(lazy->OpenFile(Stored("missing.bin")));
    EXPECT_FALSE(w->SaveFile(Stored("no-such-folder\\x.bin")));
}

TEST(BinaryReader, DoesNotDestroyASerializerItDoesNotOwn) {
    Core::cSerializer shared(16);
    {
        Fennick::BinaryWriter w(&shared, false);
        w.WriteInt(5);
    }
    {
        Fennick::BinaryReader r(&shared, false);
        EXPECT_EQ(r.ReadInt(), 5);
    }
    // Both wrappers are gone here, and the serializer is a local object that neither may delete.
    // The reader consumed the 4 bytes, so the position goes back to the start before they are read
    // again.
    shared.Rewind();
    EXPECT_EQ(shared.ReadInt(), 5);
}

}  // namespace
