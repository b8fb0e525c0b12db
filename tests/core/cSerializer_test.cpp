/*
 * Checks a byte stream that is written at its end and read through a separate cursor, and that
 * keeps its bytes in a chain of growing blocks. A peer class exposes the chain's shape, so tests
 * can compare both the bytes and the blocks that hold them. The first groups work in memory:
 * growth, value encoding, strings, lines, cursors and digests. The file tests then save, load and
 * open files in a temporary folder, including saves that fail or are killed. The last group puts a
 * counting allocator in place of the normal one and checks that an operation that runs out of
 * memory leaves the earlier content as it was.
 */
#include "core/cSerializer.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace Core {

// Looks inside a serializer's chain and replaces its storage allocation.
class cSerializerTestPeer {
public:
    // A copy of one block's numbers. It doesn't follow later writes, so tests fetch the list again
    // after changing the serializer.
    struct BlockInfo {
        int capacity;
        int length;
        bool loaded;
    };

    // Walks the links directly instead of reading through the cursor, so looking at a file-backed
    // chain loads none of its blocks.
    static std::vector<BlockInfo> Blocks(const cSerializer& s) {
        std::vector<BlockInfo> blocks;
        for (const cSerializer::Block* b = s.mHead.get(); b; b = b->next.get()) {
            blocks.push_back({b->capacity, b->length, b->loaded});
        }
        return blocks;
    }

    using Allocator = std::uint8_t* (*)(std::int32_t);
    // The allocator is a static member and so shared by all serializers. The caller must hand the
    // returned one back when done, or later tests keep running with the replacement.
    static Allocator SetAllocator(Allocator allocator) {
        const Allocator previous = cSerializer::sAllocate;
        cSerializer::sAllocate = allocator;
        return previous;
    }
};

}  // namespace Core

namespace {

using Core::cSerializer;
using Core::cSerializerTestPeer;
using Core::cSha1Digest;
using Bytes = std::vector<std::uint8_t>;

constexpr int kMiB = 1048576;

// The same size and seed give the same bytes on every run, so a failure can be repeated. Only the
// low 8 bits of each random number are kept.
Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Hashes the bytes in one call to OpenSSL, without a serializer, so it can serve as the
// independent expected value for Hash.
cSha1Digest Sha1Of(const Bytes& bytes) {
    cSha1Digest digest;
    unsigned int length = 0;
    EXPECT_EQ(1,
              EVP_Digest(bytes.data(), bytes.size(), digest.Bytes(), &length, EVP_sha1(), nullptr));
    EXPECT_EQ(20u, length);
    return digest;
}

std::string Hex(const cSha1Digest& digest) {
    static const char* kDigits = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < cSha1Digest::kSize; ++i) {
        // The high four bits come first, as is usual for printed digests: byte 0xA9 gives "a9".
        text += kDigits[digest.Bytes()[i] >> 4];
        text += kDigits[digest.Bytes()[i] & 15];
    }
    return text;
}

// Reads everything left through ReadBytes in uneven chunks.
Bytes ReadAll(cSerializer& s) {
    Bytes out;
    std::uint8_t chunk[1024];
    // The sizes run 1, 8, 15 and so on up to 1002, then wrap to 12, so reads start and end at
    // shifting places in the blocks. The largest value the formula can give is 996 + 7 = 1003,
    // which fits the 1024-byte chunk.
    for (int n = 1;; n = n % 997 + 7) {
        const int got = s.ReadBytes(chunk, n);
        out.insert(out.end(), chunk, chunk + got);
        // A short read marks the end. If the content ends exactly with a chunk, one more round
        // reads 0 bytes and returns.
        if (got < n) return out;
    }
}

// Checks the chain's shape: capacities double from the head up to 1 MiB, every
// block that has a successor is full, the last block is not, and the lengths add
// up to Size.
void ExpectWellFormedChain(const cSerializer& s, int headCapacity) {
    const auto blocks = cSerializerTestPeer::Blocks(s);
    // A failed ASSERT leaves only this helper, not the calling test, but it keeps blocks[0] below
    // from being read in an empty list.
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(headCapacity, blocks[0].capacity);
    long long total = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            // From a head of 16 the capacities run 32, 64, 128 and so on. The cap applies to
            // successors only: a head of 2 MiB stays as it is and is followed by a block of 1 MiB.
            EXPECT_EQ(std::min(2LL * blocks[i - 1].capacity, 1LL * kMiB), blocks[i].capacity)
                << "block " << i;
        }
        if (i + 1 < blocks.size()) {
            EXPECT_EQ(blocks[i].capacity, blocks[i].length) << "block " << i;
        } else {
            // A block that fills up gets its empty successor at once. Writing 16 bytes to a head
            // of 16 gives lengths 16 and 0, not a single full block.
            EXPECT_LT(blocks[i].length, blocks[i].capacity) << "last block";
        }
        total += blocks[i].length;
    }
    EXPECT_EQ(total, s.Size());
}

// ---------------------------------------------------------------------------
// Growth

struct GrowthCase {
    const char* name;
    int headCapacity;
    int size;
    // Must be at least 1, even for an empty case, because it is the step of the writing loop.
    int chunk;  // bytes per WriteBytes call
};

class SerializerGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(SerializerGrowth, ChainsDoublingBlocksAndKeepsEveryByte) {
    const GrowthCase& c = GetParam();
    const Bytes data = RandomBytes(c.size, 7);
    cSerializer s(c.headCapacity);
    for (int at = 0; at < c.size; at += c.chunk) {
        s.WriteBytes(data.data() + at, std::min(c.chunk, c.size - at));
    }
    // A head capacity of 0 is taken as 1, so the expected chain for that case starts 1, 2, 4.
    ExpectWellFormedChain(s, std::max(c.headCapacity, 1));
    EXPECT_EQ(c.size, s.Size());
    EXPECT_EQ(c.size, s.Remaining());
    EXPECT_EQ(data, ReadAll(s));
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(0, s.Remaining());
}

// The sizes sit on and around block ends. 48 is 16 + 32, so both blocks are full and an empty
// third follows. 1048560 is 16 + 32 + ... + 524288, which fills each block below the cap and
// leaves an empty one of 1 MiB. The names become part of the test names, where GoogleTest takes
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SerializerGrowth,
    ::testing::Values(
        GrowthCase{"Empty", 16, 0, 1}, GrowthCase{"OneByte", 16, 1, 1},
        GrowthCase{"HeadMinusOne", 16, 15, 1}, GrowthCase{"HeadExactly", 16, 16, 16},
        GrowthCase{"HeadExactlyBytewise", 16, 16, 1}, GrowthCase{"HeadPlusOne", 16, 17, 17},
        GrowthCase{"TwoBlocksExactly", 16, 48, 48}, GrowthCase{"TwoBlocksBytewise", 16, 48, 1},
        GrowthCase{"ChunksAcrossBoundaries", 16, 5000, 13},
        GrowthCase{"UpToTheLastDoubling", 16, 1048560, 1048560},
        GrowthCase{"ThreeMiB", 16, 3 * kMiB, 3 * kMiB},
        GrowthCase{"ThreeMiBInOddChunks", 16, 3 * kMiB, 65537}, GrowthCase{"HeadOfOne", 1, 300, 7},
        GrowthCase{"ZeroHeadTakenAsOne", 0, 40, 3},
        GrowthCase{"HeadAboveTheCap", 2 * kMiB, 2 * kMiB + 5, 2 * kMiB + 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Serializer, BlockShapesOfTheNamedSizes) {
    cSerializer sixteen(16);
    // The temporary vector lives until the end of the full statement, so its data stays valid for
    // the whole call.
    sixteen.WriteBytes(RandomBytes(16, 1).data(), 16);
    auto blocks = cSerializerTestPeer::Blocks(sixteen);
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(16, blocks[0].length);
    EXPECT_EQ(32, blocks[1].capacity);
    EXPECT_EQ(0, blocks[1].length);
    EXPECT_EQ(16, sixteen.Size());
    // Leaves the cursor at the boundary between the full head and the empty second block, which
    // must already count as the end.
    sixteen.Skip(16);
    EXPECT_TRUE(sixteen.AtEnd());

    cSerializer fortyEight(16);
    const Bytes data = RandomBytes(48, 2);
    fortyEight.WriteBytes(data.data(), 48);
    blocks = cSerializerTestPeer::Blocks(fortyEight);
    ASSERT_EQ(3u, blocks.size());
    EXPECT_EQ(64, blocks[2].capacity);
    EXPECT_EQ(0, blocks[2].length);
    EXPECT_TRUE(fortyEight.Hash().Equals(Sha1Of(data)));

    cSerializer large(16);
    const Bytes big = RandomBytes(3 * kMiB, 3);
    large.WriteBytes(big.data(), 3 * kMiB);
    blocks = cSerializerTestPeer::Blocks(large);
    // Finds the last block below the cap; those after it must all be 1 MiB. The blocks up to
    // 524288 hold 1048560 bytes, two full ones of 1 MiB follow, and the last 16 bytes go into a
    // third.
    std::size_t i = 0;
    while (blocks[i].capacity != 524288) ++i;
    for (++i; i < blocks.size(); ++i) EXPECT_EQ(kMiB, blocks[i].capacity) << "block " << i;
}

// ---------------------------------------------------------------------------
// Value encoding

struct EncodingCase {
    const char* name;
    // A plain function pointer, so the lambdas in the cases can't capture anything.
    void (*write)(cSerializer&);
    Bytes bytes;
};

class SerializerEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(SerializerEncoding, WritesLittleEndianBytes) {
    // With a head of only 4 bytes, a four-byte value fills the head exactly and an eight-byte
    // value is split, its first half in the head and its second in the next block.
    cSerializer s(4);
    GetParam().write(s);
    Bytes got(s.Size());
    ASSERT_EQ(s.Size(), s.ReadBytes(got.data(), s.Size()));
    EXPECT_EQ(GetParam().bytes, got);
}

// These cases serve both SerializerEncoding tests, the chained and the in-place one. The bytes are
// written out by hand, lowest first: 1.0f has the bits 0x3F800000 and so gives 00 00 80 3F.
// WriteByte takes an int and drops what lies above the low byte, so 0x1A5 is stored as A5.
INSTANTIATE_TEST_SUITE_P(
    Values, SerializerEncoding,
    ::testing::Values(
        EncodingCase{"ShortMinusTwo", [](cSerializer& s) { s.WriteShort(-2); }, {0xFE, 0xFF}},
        EncodingCase{
            "Int", [](cSerializer& s) { s.WriteInt(0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
        EncodingCase{"IntMin", [](cSerializer& s) { s.WriteInt(INT32_MIN); }, {0, 0, 0, 0x80}},
        EncodingCase{"UIntSameBitsAsInt",
                     [](cSerializer& s) { s.WriteUInt(0xFFFFFFFEu); },
                     {0xFE, 0xFF, 0xFF, 0xFF}},
        EncodingCase{"Int64",
                     [](cSerializer& s) { s.WriteInt64(0x0102030405060708LL); },
                     {8, 7, 6, 5, 4, 3, 2, 1}},
        EncodingCase{
            "FloatOne", [](cSerializer& s) { s.WriteFloat(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
        EncodingCase{"DoubleMinusTwo",
                     [](cSerializer& s) { s.WriteDouble(-2.0); },
                     {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
        EncodingCase{"Bools",
                     [](cSerializer& s) {
                         s.WriteBool(true);
                         s.WriteBool(false);
                     },
                     {1, 0}},
        EncodingCase{"ByteKeepsLow8Bits", [](cSerializer& s) { s.WriteByte(0x1A5); }, {0xA5}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same values written into a block with room to spare go in place; the bytes
// must be those of the chained path above.
TEST_P(SerializerEncoding, InPlaceWritesGiveTheSameBytes) {
    cSerializer s(64);
    GetParam().write(s);
    // A single block shows that the value neither crossed a block end nor filled the head, so the
    // in-place path was the one tested.
    EXPECT_EQ(1u, cSerializerTestPeer::Blocks(s).size());
    Bytes got(s.Size());
    ASSERT_EQ(s.Size(), s.ReadBytes(got.data(), s.Size()));
    EXPECT_EQ(GetParam().bytes, got);
}

TEST(Serializer, TypedValuesEndingAtABlockEndChainTheNextBlock) {
    cSerializer s(16);
    // Four ints of 4 bytes fill the head of 16 exactly, and the four doubles further down fill the
    // second block of 32. No value is split, so this tests chaining when a typed write ends right
    // at a block's end.
    for (int i = 0; i < 4; ++i) s.WriteInt(0x01010101 * (i + 1));
    auto blocks = cSerializerTestPeer::Blocks(s);
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(16, blocks[0].length);
    EXPECT_EQ(0, blocks[1].length);
    for (int i = 0; i < 4; ++i) s.WriteDouble(0.5 + i);
    blocks = cSerializerTestPeer::Blocks(s);
    ASSERT_EQ(3u, blocks.size());
    EXPECT_EQ(32, blocks[1].length);
    EXPECT_EQ(0, blocks[2].length);
    ExpectWellFormedChain(s, 16);

    for (int i = 0; i < 4; ++i) EXPECT_EQ(0x01010101 * (i + 1), s.ReadInt()) << i;
    // Values such as 0.5 and 1.5 are exact in binary, so comparing doubles for equality is sound
    // here.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0.5 + i, s.ReadDouble()) << i;
    EXPECT_TRUE(s.AtEnd());
    // A read at the end gives 0 and must not carry the cursor past the end, or the short written
    // next would not be read back whole.
    EXPECT_EQ(0, s.ReadInt());
    s.WriteShort(-3);
    EXPECT_EQ(-3, s.ReadShort());
}

TEST(Serializer, MixedValuesRoundTripAcrossBlockBoundaries) {
    std::mt19937_64 random(42);
    // The odd head size gives capacities 3, 6, 12 and so on, so values of 2, 4 and 8 bytes get
    // split at varying places.
    cSerializer s(3);
    std::vector<std::uint64_t> kinds, values;
    for (int i = 0; i < 2000; ++i) {
        // Both numbers are kept so that the second loop can repeat the same choices. Reads must
        // follow the order and types of the writes, since the test expects the stream to hold only
        // the values' bytes and no type marks.
        const std::uint64_t kind = random() % 8, value = random();
        kinds.push_back(kind);
        values.push_back(value);
        switch (kind) {
            case 0:
                s.WriteShort(static_cast<std::int16_t>(value));
                break;
            case 1:
                s.WriteInt(static_cast<std::int32_t>(value));
                break;
            case 2:
                s.WriteUInt(static_cast<std::uint32_t>(value));
                break;
            case 3:
                s.WriteInt64(static_cast<std::int64_t>(value));
                break;
            case 4:
                // Any bit pattern may come up, including NaNs, which is why the value is built
                // from raw bits instead of being converted from a number.
                s.WriteFloat(std::bit_cast<float>(static_cast<std::uint32_t>(value)));
                break;
            case 5:
                s.WriteDouble(std::bit_cast<double>(value));
                break;
            case 6:
                s.WriteBool(value & 1);
                break;
            case 7:
                s.WriteByte(static_cast<int>(value));
                break;
        }
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::uint64_t v = values[i];
        switch (kinds[i]) {
            case 0:
                ASSERT_EQ(static_cast<std::int16_t>(v), s.ReadShort()) << i;
                break;
            case 1:
                ASSERT_EQ(static_cast<std::int32_t>(v), s.ReadInt()) << i;
                break;
            case 2:
                ASSERT_EQ(static_cast<std::uint32_t>(v), s.ReadUInt()) << i;
                break;
            case 3:
                ASSERT_EQ(static_cast<std::int64_t>(v), s.ReadInt64()) << i;
                break;
            case 4:  // compared as bits so that NaNs count too
                ASSERT_EQ(static_cast<std::uint32_t>(v),
                          std::bit_cast<std::uint32_t>(s.ReadFloat()));
                break;
            case 5:
                ASSERT_EQ(v, std::bit_cast<std::uint64_t>(s.ReadDouble())) << i;
                break;
            case 6:
                ASSERT_EQ(bool(v & 1), s.ReadBool()) << i;
                break;
            case 7:
                ASSERT_EQ(static_cast<std::uint8_t>(v), s.ReadByte()) << i;
                break;
        }
    }
    EXPECT_TRUE(s.AtEnd());
}

TEST(Serializer, ReadBoolIsTrueOnlyForOne) {
    cSerializer s(16);
    // A bool takes one byte. Values 2 and 255 would count as true in C++, but ReadBool accepts
    // only 1.
    for (int byte : {0, 1, 2, 255}) s.WriteByte(byte);
    EXPECT_FALSE(s.ReadBool());
    EXPECT_TRUE(s.ReadBool());
    EXPECT_FALSE(s.ReadBool());
    EXPECT_FALSE(s.ReadBool());
}

TEST(Serializer, TypedReadsPastTheEndFillWithZeros) {
    cSerializer s(16);
    s.WriteShort(0x0201);
    // Only the bytes 01 02 are there. The two absent high bytes count as 0, so the int is
    // 0x00000201.
    EXPECT_EQ(0x0201, s.ReadInt());
    EXPECT_EQ(0, s.ReadInt());
    EXPECT_EQ(0, s.ReadInt64());
    EXPECT_EQ(0.0, s.ReadDouble());
    EXPECT_EQ(0.0f, s.ReadFloat());
    EXPECT_FALSE(s.ReadBool());
    EXPECT_EQ(0, s.ReadByte());
    char text[8] = "xxxxxxx";
    // The zero supplied past the end acts as the terminator and is counted like a stored one,
    // hence 1 and not 0. ReadBytes below adds no such zeros and reports 0.
    EXPECT_EQ(1, s.ReadString(text, 8));
    EXPECT_STREQ("", text);
    std::uint8_t buffer[4];
    EXPECT_EQ(0, s.ReadBytes(buffer, 4));
    s.Skip(100);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(0, s.Remaining());
    EXPECT_EQ(2, s.Size());

    // A short read returns what there is.
    cSerializer t(2);
    t.WriteBytes("abcde", 5);
    t.Skip(2);
    char out[8] = {};
    EXPECT_EQ(3, t.ReadBytes(out, 8));
    EXPECT_STREQ("cde", out);
}

// ---------------------------------------------------------------------------
// Strings and lines

struct WriteStringCase {
    const char* name;
    const char* text;
    int maxCount;
    // Counts the bytes written, including the terminating zero when there was room for it.
    int result;
    Bytes bytes;
};

class SerializerWriteString : public ::testing::TestWithParam<WriteStringCase> {};

TEST_P(SerializerWriteString, StopsAfterTheZeroOrMaxCount) {
    const WriteStringCase& c = GetParam();
    cSerializer s(2);
    EXPECT_EQ(c.result, s.WriteString(c.text, c.maxCount));
    Bytes got(s.Size());
    s.ReadBytes(got.data(), s.Size());
    EXPECT_EQ(c.bytes, got);
}

// maxCount limits the bytes including the zero: "abc" needs 4, and with 3 it is written without a
// terminator. A negative limit acts like 0, and a null text is written like an empty one, as a
// single zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerializerWriteString,
    ::testing::Values(WriteStringCase{"Room", "abc", 10, 4, {'a', 'b', 'c', 0}},
                      WriteStringCase{"ExactRoomWithZero", "abc", 4, 4, {'a', 'b', 'c', 0}},
                      WriteStringCase{"NoRoomForZero", "abc", 3, 3, {'a', 'b', 'c'}},
                      WriteStringCase{"Cut", "abc", 2, 2, {'a', 'b'}},
                      WriteStringCase{"Zero", "abc", 0, 0, {}},
                      WriteStringCase{"Negative", "abc", -5, 0, {}},
                      WriteStringCase{"EmptyText", "", 5, 1, {0}},
                      WriteStringCase{"NullText", nullptr, 5, 1, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Serializer, ReadStringStopsAtTheZeroOrMaxCount) {
    cSerializer s(4);
    s.WriteString("hello", 100);
    s.WriteString("world", 100);
    char buffer[16];
    // The filler shows which bytes ReadString stored: an 'x' left behind the text means that
    // nothing was written there.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(6, s.ReadString(buffer, 16));
    EXPECT_STREQ("hello", buffer);

    // Cut: three bytes stored, no terminator, the rest left.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(3, s.ReadString(buffer, 3));
    EXPECT_EQ(0, std::memcmp(buffer, "worx", 4));
    EXPECT_EQ(3, s.ReadString(buffer, 16));
    EXPECT_STREQ("ld", buffer);

    EXPECT_EQ(0, s.ReadString(buffer, 0));
    // The content is used up by now, so this is an empty string made from the zero that reads past
    // the end supply.
    EXPECT_EQ(1, s.ReadString(buffer, 16));
    EXPECT_STREQ("", buffer);
}

struct ReadLineCase {
    const char* name;
    std::string input;
    // The room in the buffer including the terminating zero, so a line piece has at most count - 1
    // characters.
    int count;
    std::vector<std::string> lines;  // every line until AtEnd
};

class SerializerReadLine : public ::testing::TestWithParam<ReadLineCase> {};

TEST_P(SerializerReadLine, SplitsLines) {
    const ReadLineCase& c = GetParam();
    cSerializer s(3);  // small blocks put line ends on block boundaries
    s.WriteBytes(c.input.data(), static_cast<int>(c.input.size()));
    std::vector<std::string> lines;
    // Filled with 'x' and not with zeros, so that strlen matches the returned length only if
    // ReadLine wrote the terminator itself.
    std::vector<char> buffer(c.count + 1, 'x');
    // The limit of 100 lines ends the loop even if ReadLine were to stop consuming input.
    while (!s.AtEnd() && lines.size() < 100) {
        const int stored = s.ReadLine(buffer.data(), c.count);
        ASSERT_EQ(static_cast<std::size_t>(stored), std::strlen(buffer.data()));
        lines.emplace_back(buffer.data());
    }
    EXPECT_EQ(c.lines, lines);
}

// With a count of 3, "abcd\nh" gives "ab" and "cd", and each call stops as soon as two characters
// are stored. The line feed is still unread then, so the next call returns an empty line. In
// "abcdefg\nh" the piece "g" has room left, so the same call also takes the line feed. The
// zero-byte case passes its length, 5, because the string would otherwise end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerializerReadLine,
    ::testing::Values(
        ReadLineCase{"CrLf", std::string("ab\r\ncd"), 512, {"ab", "cd"}},
        ReadLineCase{"LfOnly", std::string("ab\ncd\n"), 512, {"ab", "cd"}},
        ReadLineCase{"CrDroppedAnywhere", std::string("a\rb\r\r\nc"), 512, {"ab", "c"}},
        ReadLineCase{"ZeroEndsALine", std::string("ab\0cd", 5), 512, {"ab", "cd"}},
        ReadLineCase{"EmptyLines", std::string("\n\r\nx"), 512, {"", "", "x"}},
        ReadLineCase{
            "LongLineInPieces", std::string("abcdefg\nh"), 3, {"ab", "cd", "ef", "g", "h"}},
        ReadLineCase{
            "PieceEndsBeforeTheLineFeed", std::string("abcd\nh"), 3, {"ab", "cd", "", "h"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Serializer, ReadLineWithCountOneReadsNothing) {
    cSerializer s(16);
    s.WriteBytes("ab\n", 3);
    char buffer[4] = "xyz";
    // A count of 1 has room for the terminator alone, so the line stays unread. Calling again with
    // the same count would make no progress.
    EXPECT_EQ(0, s.ReadLine(buffer, 1));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(3, s.Remaining());
    EXPECT_EQ(0, s.ReadLine(buffer, 0));
    EXPECT_EQ(3, s.Remaining());
}

// ---------------------------------------------------------------------------
// Cursors, copy, clear, digest

TEST(Serializer, RewindAndSkipMoveOnlyTheReadCursor) {
    const Bytes data = RandomBytes(1000, 5);
    cSerializer s(16);
    s.WriteBytes(data.data(), 1000);
    s.Skip(500);
    EXPECT_EQ(500, s.Remaining());
    EXPECT_EQ(1000, s.Size());
    EXPECT_EQ(Bytes(data.begin() + 500, data.end()), ReadAll(s));
    s.Rewind();
    EXPECT_EQ(1000, s.Remaining());
    EXPECT_EQ(data, ReadAll(s));

    // Writing after reading appends behind the unread end.
    s.Rewind();
    s.Skip(990);
    s.WriteBytes("xy", 2);
    // The 10 unread bytes plus the 2 new ones: the write goes to the end of the content, not to
    // the cursor.
    EXPECT_EQ(12, s.Remaining());
    Bytes expected(data.begin() + 990, data.end());
    expected.push_back('x');
    expected.push_back('y');
    EXPECT_EQ(expected, ReadAll(s));
}

TEST(Serializer, WriteSerializerCopiesTheWholeContentAndLeavesTheSourceCursor) {
    const Bytes data = RandomBytes(3000, 9);
    cSerializer source(16);
    source.WriteBytes(data.data(), 3000);
    source.Skip(1234);

    cSerializer target(16);
    target.WriteBytes("head", 4);
    target.WriteSerializer(source);
    // Still 3000 - 1234: the copy covered all 3000 bytes without moving the source's cursor.
    EXPECT_EQ(1766, source.Remaining());
    Bytes expected{'h', 'e', 'a', 'd'};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(expected, ReadAll(target));
    ExpectWellFormedChain(target, 16);

    // Appending a serializer to itself doubles what it held.
    target.Rewind();
    // Source and target are the same chain, which grows during the copy. The copy must stop at the
    // size held at the start, 3004 bytes, or it would keep reading what it just added.
    target.WriteSerializer(target);
    Bytes doubled = expected;
    doubled.insert(doubled.end(), expected.begin(), expected.end());
    EXPECT_EQ(doubled, ReadAll(target));

    cSerializer empty(16);
    target.WriteSerializer(empty);
    EXPECT_EQ(static_cast<int>(doubled.size()), target.Size());
}

TEST(Serializer, ClearEmptiesButKeepsTheHead) {
    cSerializer s(16);
    s.WriteBytes(RandomBytes(500, 1).data(), 500);
    s.Skip(3);
    s.Clear();
    EXPECT_EQ(0, s.Size());
    EXPECT_TRUE(s.AtEnd());
    // Empty content has the all-zero digest, the same as a newly made cSha1Digest.
    EXPECT_TRUE(s.Hash().Equals(cSha1Digest()));
    const auto blocks = cSerializerTestPeer::Blocks(s);
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(16, blocks[0].capacity);
    s.WriteInt(77);
    EXPECT_EQ(77, s.ReadInt());
}

TEST(Serializer, HashIsTheSha1OfEverythingWritten) {
    cSerializer s(16);
    EXPECT_TRUE(s.Hash().Equals(cSha1Digest()));  // all zero, not SHA-1 of ""

    const Bytes data = RandomBytes(100000, 11);
    s.WriteBytes(data.data(), static_cast<int>(data.size()));
    const cSha1Digest expected = Sha1Of(data);
    EXPECT_EQ(Hex(expected), Hex(s.Hash()));
    s.Skip(777);  // the read cursor plays no part
    cSha1Digest out;
    s.Hash(out);
    EXPECT_TRUE(out.Equals(expected));

    // A well-known vector, so the digest's byte order is the standard one.
    cSerializer abc(16);
    abc.WriteBytes("abc", 3);
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Hex(abc.Hash()));
}

TEST(Sha1Digest, AssignAndEquals) {
    cSha1Digest a, b;
    EXPECT_TRUE(a.Equals(b));
    for (int i = 0; i < cSha1Digest::kSize; ++i) EXPECT_EQ(0, a.Bytes()[i]);
    // The last of the 20 bytes, so a comparison that stops early would miss the difference. Index
    // 0 further down covers the other end.
    a.Bytes()[19] = 1;
    EXPECT_FALSE(a.Equals(b));
    EXPECT_FALSE(b.Equals(a));
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
    a.Bytes()[0] = 9;  // a copy, not an alias
    EXPECT_FALSE(b.Equals(a));
}

// ---------------------------------------------------------------------------
// Files

class SerializerFiles : public ::testing::Test {
protected:
    // GoogleTest skips the test body when SetUp fails fatally, so no test goes on without a folder
    // to write to.
    void SetUp() override { ASSERT_FALSE(mFolder.Path().empty()); }

    std::string PathOf(const char* name) const { return mFolder.PathOf(name); }

    // A file that can't be opened gives an empty result, just like an empty file. Tests that need
    // to tell the two apart check for existence as well.
    static Bytes FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::vector<std::string> FolderEntries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // The directory iterator promises no order, and the tests compare the result with a sorted
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
    static int LoadedBlocks(const cSerializer& s) {
        int loaded = 0;
        for (const auto& block : cSerializerTestPeer::Blocks(s)) loaded += block.loaded;
        return loaded;
    }

    // GoogleTest makes a new fixture object for each test, so each one gets its own TempFolder.
    TarvexTest::TempFolder mFolder{"serializer"};
};

TEST_F(SerializerFiles, SavedFileHasTheDigestAndOpenFileReadsItBackLazily) {
    const Bytes data = RandomBytes(3 * kMiB, 21);
    cSerializer written(16);
    written.WriteBytes(data.data(), static_cast<int>(data.size()));
    const std::string path = PathOf("data.bin");
    ASSERT_TRUE(written.SaveFile(path.c_str()));
    // Saving reads through the cursor and leaves it at the end. A second save without Rewind would
    // write an empty file.
    EXPECT_TRUE(written.AtEnd());

    // The file's SHA-1, computed independently of the serializer.
    const Bytes onDisk = FileBytes(path);
    ASSERT_EQ(data, onDisk);
    EXPECT_EQ(Hex(Sha1Of(onDisk)), Hex(written.Hash()));

    cSerializer reader(16);
    // This content must be gone after OpenFile, which replaces what the serializer held. LoadFile
    // appends instead.
    reader.WriteBytes("old", 3);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    EXPECT_EQ(3 * kMiB, reader.Size());
    EXPECT_EQ(3 * kMiB, reader.Remaining());
    EXPECT_EQ(1, LoadedBlocks(reader));  // only the head so far
    EXPECT_EQ(Hex(written.Hash()), Hex(reader.Hash()));
    EXPECT_EQ(1, LoadedBlocks(reader));  // hashing loads nothing

    // Blocks are loaded as the cursor reaches them, and only then.
    Bytes back;
    std::uint8_t chunk[40];
    int previousLoaded = 1;
    while (!reader.AtEnd()) {
        const int got = reader.ReadBytes(chunk, 40);
        ASSERT_GT(got, 0);
        back.insert(back.end(), chunk, chunk + got);
        const int loaded = LoadedBlocks(reader);
        // A read of 40 bytes can enter at most one new block: the first covers the head of 16 and
        // 24 bytes of the next, and each block behind the head is at least 32 long. More than one
        // extra would mean loading ahead.
        ASSERT_LE(loaded, previousLoaded + 1);
        previousLoaded = loaded;
        // The first three blocks hold 112 bytes, so this applies after 40 and 80 bytes; the third
        // read already reaches 120.
        if (back.size() < 16 + 32 + 64) {
            // Within the first three blocks nothing beyond them is loaded.
            ASSERT_LE(loaded, 3);
        }
    }
    EXPECT_EQ(data, back);
    EXPECT_EQ(0, reader.Remaining());
    EXPECT_EQ(Hex(written.Hash()), Hex(reader.Hash()));

    reader.Rewind();
    EXPECT_EQ(data, ReadAll(reader));

    reader.Clear();
    EXPECT_EQ(0, reader.Size());
    reader.WriteInt(5);  // writable again once cleared
    EXPECT_EQ(5, reader.ReadInt());
}

TEST_F(SerializerFiles, SaveFileWritesFromTheReadCursor) {
    const Bytes data = RandomBytes(100, 4);
    cSerializer s(16);
    s.WriteBytes(data.data(), 100);
    s.Skip(10);
    ASSERT_TRUE(s.SaveFile(PathOf("tail").c_str()));
    EXPECT_EQ(Bytes(data.begin() + 10, data.end()), FileBytes(PathOf("tail")));

    // The first save moved the cursor to the end, so nothing is left to write. That still counts
    // as success and must create the file.
    EXPECT_TRUE(s.SaveFile(PathOf("nothing").c_str()));  // empty remainder
    EXPECT_TRUE(std::filesystem::exists(PathOf("nothing")));
    EXPECT_EQ(0u, std::filesystem::file_size(PathOf("nothing")));

    s.Rewind();
    ASSERT_TRUE(s.SaveFile(PathOf("all").c_str()));
    EXPECT_EQ(data, FileBytes(PathOf("all")));
}

TEST_F(SerializerFiles, SaveFileFailuresReportFalse) {
    cSerializer s(16);
    s.WriteBytes("abcdef", 6);
    EXPECT_FALSE(s.SaveFile(PathOf("missing/folder/file").c_str()));
    EXPECT_EQ(6, s.Remaining());  // nothing read when the file can't be created
    EXPECT_FALSE(s.SaveFile(nullptr));
    // Writes to /dev/full fail as if the disk were full. The check lets the test run where there
    // is no such device.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(s.SaveFile("/dev/full"));  // every write fails: disk full
    }
}

// A save that fails on a full or read-only file system leaves the file it was to
// replace byte-identical and no temporary file beside it.
TEST_F(SerializerFiles, FailedSavesLeaveTheOldFileAsItWas) {
    const std::string folder = mFolder.Path();
    const auto outcome = TarvexTest::RunWithSmallFileSystem(folder, 64 * 1024, [&] {
        const std::string path = folder + "/take.tak";
        const Bytes old = RandomBytes(820, 11);
        WriteFile(path, old);
        ASSERT_EQ(old, FileBytes(path));

        cSerializer tooLarge(16);
        // Four times what the file system holds, so the save can start writing but can't finish.
        const Bytes big = RandomBytes(256 * 1024, 12);
        tooLarge.WriteBytes(big.data(), static_cast<int>(big.size()));
        EXPECT_FALSE(tooLarge.SaveFile(path.c_str()));  // the disk fills up midway
        EXPECT_EQ(old, FileBytes(path));
        EXPECT_EQ(std::vector<std::string>{"take.tak"}, FolderEntries(folder));

        ASSERT_TRUE(TarvexTest::RemountReadOnly(folder));
        cSerializer small(16);
        small.WriteBytes("new", 3);
        EXPECT_FALSE(small.SaveFile(path.c_str()));
        EXPECT_EQ(old, FileBytes(path));
        EXPECT_EQ(std::vector<std::string>{"take.tak"}, FolderEntries(folder));
    });
    // Where the small file system can't be set up, the test is skipped, since its checks could not
    // run.
    if (outcome == TarvexTest::ChildOutcome::kUnavailable) GTEST_SKIP() << "no mount namespace";
    EXPECT_EQ(TarvexTest::ChildOutcome::kPassed, outcome);
}

TEST_F(SerializerFiles, AProcessKilledWhileSavingLeavesTheOldFile) {
    const std::string path = PathOf("take.tak");
    const Bytes old = RandomBytes(820, 13);
    WriteFile(path, old);
    const Bytes big = RandomBytes(3 * kMiB, 14);
    ASSERT_TRUE(TarvexTest::RunUntilKilled([&] {
        // The system kills the process (SIGXFSZ) once the save has written 64 KiB.
        const rlimit noCore{0, 0}, fileSize{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_DFL);
        // Without the limit the save would succeed and replace the file, so the function returns
        // before saving.
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return;
        cSerializer s(16);
        s.WriteBytes(big.data(), static_cast<int>(big.size()));
        s.SaveFile(path.c_str());
    }));
    EXPECT_EQ(old, FileBytes(path));
    // Where the file system has unnamed temporary files, not even a temporary
    // file is left behind.
    const int probe = ::open(mFolder.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    // A negative result means that unnamed temporary files can't be had here. A named one may then
    // stay behind after the kill, so the folder is not checked.
    if (probe >= 0) {
        ::close(probe);
        EXPECT_EQ(std::vector<std::string>{"take.tak"}, FolderEntries(mFolder.Path()));
    }
}

// A save killed after its temporary file got a name leaves a whole copy beside
// the file. The next save of that file, and the next load of it, remove the
// copies whose writer no longer runs, and nothing else.
TEST_F(SerializerFiles, SavingAndLoadingRemoveTheTemporaryCopiesOfWritersThatAreGone) {
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "load" : "save");
        // The second round uses the same names and expects an exact folder listing, so the first
        // round's files must go.
        std::filesystem::remove_all(mFolder.Path());
        std::filesystem::create_directory(mFolder.Path());
        // The id of a process that has ended.
        const pid_t gone = ::fork();
        ASSERT_GE(gone, 0);
        // _exit ends the child at once, without running the exit handlers or flushing the output
        // buffers it inherited from the test process.
        if (gone == 0) ::_exit(0);
        // The id of an ended child stays taken until its parent has waited for it. Without this
        // the writer could still seem to exist.
        ASSERT_EQ(gone, ::waitpid(gone, nullptr, 0));
        // Builds the name pattern of a temporary copy, with the process id in hex: for process
        // 4660, "take.tak" and "0-5f3a" it gives "take.tak.tmp-1234-0-5f3a".
        auto temporary = [](const char* file, unsigned pid, const char* rest) {
            char name[128];
            std::snprintf(name, sizeof name, "%s.tmp-%x-%s", file, pid, rest);
            return std::string(name);
        };
        const std::string stale = temporary("take.tak", unsigned(gone), "0-5f3a");
        const std::string staleToo = temporary("take.tak", unsigned(gone), "2c-1");
        // Each name differs from a stale copy of take.tak in one respect. The third starts with
        // "take.tak.tmp-" too, but what it copies is a file named "take.tak.tmp-1-1", so matching
        // the start of the name is not enough. The last one ends in "zz", which is not a hex
        // number.
        const std::vector<std::string> kept = {
            temporary("take.tak", unsigned(::getpid()), "7-19"),  // a writer still running
            temporary("other.tak", unsigned(gone), "0-5f3a"),     // another file's
            temporary("take.tak.tmp-1-1", unsigned(gone), "0-1"), // a temporary file's
            "take.tak.tmp-notes",                                 // not a writer's name
            temporary("take.tak", unsigned(gone), "0-zz"),
        };
        WriteFile(PathOf("take.tak"), {1});
        for (const std::string& name : kept) WriteFile(PathOf(name.c_str()), {2});
        WriteFile(PathOf(stale.c_str()), {3});
        WriteFile(PathOf(staleToo.c_str()), {4});
        // A folder of the writer's name is not a copy.
        const std::string folder = temporary("take.tak", unsigned(gone), "1-1");
        ASSERT_TRUE(std::filesystem::create_directory(PathOf(folder.c_str())));

        cSerializer s(16);
        if (load) {
            ASSERT_TRUE(s.LoadFile(PathOf("take.tak").c_str()));
        } else {
            s.WriteBytes("new", 3);
            ASSERT_TRUE(s.SaveFile(PathOf("take.tak").c_str()));
        }
        // Only the two stale copies are left out of the expected list; the folder with a stale
        // copy's name stays.
        std::vector<std::string> expected = kept;
        expected.push_back("take.tak");
        expected.push_back(folder);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, FolderEntries(mFolder.Path()));
        // The inner parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        EXPECT_EQ(load ? Bytes{1} : (Bytes{'n', 'e', 'w'}), FileBytes(PathOf("take.tak")));
    }
}

// Replacing a file keeps what a plain rewrite would: its permission bits, and the
// link that points at it.
TEST_F(SerializerFiles, SaveKeepsTheModeAndFollowsALink) {
    const std::string path = PathOf("private.dat");
    WriteFile(path, {1, 2, 3});
    ASSERT_EQ(0, ::chmod(path.c_str(), 0600));
    // The link's target is relative and so is looked up in the link's own folder, not in the
    // working directory.
    ASSERT_EQ(0, ::symlink("private.dat", PathOf("link").c_str()));
    cSerializer s(16);
    s.WriteBytes("new", 3);
    ASSERT_TRUE(s.SaveFile(PathOf("link").c_str()));
    EXPECT_EQ((Bytes{'n', 'e', 'w'}), FileBytes(path));
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link")));
    struct stat info {};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    // The mask drops the file type and keeps the permission bits along with set-user-id,
    // set-group-id and sticky.
    EXPECT_EQ(0600u, info.st_mode & 07777u);
}

TEST_F(SerializerFiles, SaveOntoItsOwnBackingFileKeepsTheData) {
    const Bytes data = RandomBytes(200000, 8);
    const std::string path = PathOf("self.bin");
    WriteFile(path, data);
    cSerializer s(16);
    ASSERT_TRUE(s.OpenFile(path.c_str()));
    // Touches only the start, so most blocks are still unloaded when the save begins. They have to
    // be read from the very file that is being replaced.
    s.Skip(5);
    s.Rewind();
    ASSERT_TRUE(s.SaveFile(path.c_str()));
    EXPECT_EQ(data, FileBytes(path));
}

TEST_F(SerializerFiles, LoadFileAppendsTheWholeFile) {
    const Bytes data = RandomBytes(2 * kMiB + 3, 6);  // more than one staging chunk
    WriteFile(PathOf("in"), data);
    cSerializer s(16);
    s.WriteBytes("pre", 3);
    ASSERT_TRUE(s.LoadFile(PathOf("in").c_str()));
    Bytes expected{'p', 'r', 'e'};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(expected, ReadAll(s));
    ExpectWellFormedChain(s, 16);

    WriteFile(PathOf("empty"), {});
    // Appending nothing is a success, and the size stays the same. Size counts the bytes already
    // read as well.
    EXPECT_TRUE(s.LoadFile(PathOf("empty").c_str()));
    EXPECT_EQ(static_cast<int>(expected.size()), s.Size());
}

TEST_F(SerializerFiles, BadFilesLeaveTheContentAsItWas) {
    cSerializer s(16);
    s.WriteBytes("keep me", 7);
    s.Skip(2);
    const cSha1Digest before = s.Hash();
    // The second path is a folder, which Linux lets a program open for reading although its bytes
    // can't be read. A successful open alone is therefore not enough to accept a path.
    for (const std::string& bad : {PathOf("missing"), mFolder.Path()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(s.LoadFile(bad.c_str()));
        EXPECT_FALSE(s.OpenFile(bad.c_str()));
        EXPECT_TRUE(s.Hash().Equals(before));
        EXPECT_EQ(7, s.Size());
        // The cursor must survive too: 2 of the 7 bytes were skipped before the failed calls.
        EXPECT_EQ(5, s.Remaining());
    }
    EXPECT_FALSE(s.LoadFile(nullptr));
    EXPECT_FALSE(s.OpenFile(nullptr));
    char text[8] = {};
    s.ReadBytes(text, 5);
    EXPECT_STREQ("ep me", text);
}

TEST_F(SerializerFiles, OpenFileOfAnEmptyFile) {
    WriteFile(PathOf("empty"), {});
    cSerializer s(16);
    s.WriteInt(1);
    ASSERT_TRUE(s.OpenFile(PathOf("empty").c_str()));
    EXPECT_EQ(0, s.Size());
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(0, s.ReadInt());
    EXPECT_TRUE(s.Hash().Equals(cSha1Digest()));
}

TEST_F(SerializerFiles, FileBackedSerializerRefusesWrites) {
    const Bytes data = RandomBytes(100, 3);
    WriteFile(PathOf("ro"), data);
    WriteFile(PathOf("other"), data);
    cSerializer s(16);
    ASSERT_TRUE(s.OpenFile(PathOf("ro").c_str()));
    // This and WriteBytes return nothing, so a refusal shows only in the unchanged size and
    // content checked at the end. WriteString and LoadFile report it themselves.
    s.WriteInt(1);
    s.WriteBytes("xyz", 3);
    EXPECT_EQ(0, s.WriteString("abc", 10));
    EXPECT_FALSE(s.LoadFile(PathOf("other").c_str()));
    cSerializer other(16);
    other.WriteInt(5);
    s.WriteSerializer(other);
    EXPECT_EQ(100, s.Size());
    EXPECT_EQ(data, ReadAll(s));
    EXPECT_EQ(data, FileBytes(PathOf("ro")));
}

TEST_F(SerializerFiles, WriteSerializerOfAFileBackedSourceCopiesTheWholeFile) {
    const Bytes data = RandomBytes(5000, 13);
    WriteFile(PathOf("src"), data);
    cSerializer source(16);
    ASSERT_TRUE(source.OpenFile(PathOf("src").c_str()));
    source.Skip(100);  // some blocks loaded, most not
    cSerializer target(16);
    target.WriteSerializer(source);
    EXPECT_EQ(data, ReadAll(target));
    EXPECT_EQ(4900, source.Remaining());
}

TEST_F(SerializerFiles, FileThatShrinksWhileOpenEndsTheContent) {
    const Bytes data = RandomBytes(10000, 17);
    const std::string path = PathOf("shrinks");
    WriteFile(path, data);
    cSerializer s(16);
    ASSERT_TRUE(s.OpenFile(path.c_str()));
    // The file is cut after it was opened with 10000 bytes. The blocks of 16 and 32 can still be
    // filled, the one of 64 gets only 52, and the content ends there at 100.
    ASSERT_EQ(0, ::truncate(path.c_str(), 100));
    const Bytes back = ReadAll(s);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 100), back);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(0, s.Remaining());
    // Size is corrected once reading meets the shortfall, so that it agrees with what could be
    // read.
    EXPECT_EQ(100, s.Size());
}

// ---------------------------------------------------------------------------
// Memory that can't be had

int gAllocationsLeft = -1;  // -1: no limit

// Counts down to 0 and then refuses until a test sets a new limit. With -1 neither condition
// applies and the counter stays put. The nothrow form reports real exhaustion as null too, the
// same signal as a refusal.
std::uint8_t* LimitedAllocate(std::int32_t capacity) {
    if (gAllocationsLeft == 0) return nullptr;
    if (gAllocationsLeft > 0) --gAllocationsLeft;
    return new (std::nothrow) std::uint8_t[capacity];
}

class SerializerOutOfMemory : public SerializerFiles {
protected:
    void SetUp() override {
        SerializerFiles::SetUp();
        mPrevious = cSerializerTestPeer::SetAllocator(LimitedAllocate);
        // The counter is a global and keeps the value a previous test left in it.
        gAllocationsLeft = -1;
    }
    void TearDown() override {
        // Puts back the shared allocator even after a failed assertion, so that later tests don't
        // run with the limited one.
        cSerializerTestPeer::SetAllocator(mPrevious);
        SerializerFiles::TearDown();
    }
    cSerializerTestPeer::Allocator mPrevious = nullptr;
};

TEST_F(SerializerOutOfMemory, WritesAreAllOrNothing) {
    cSerializer s(16);
    s.WriteBytes("0123456789", 10);

    gAllocationsLeft = 2;  // the blocks of 32 and 64 can be had, the one of 128 can't
    const Bytes big = RandomBytes(200, 1);
    // The head has 6 bytes free, and the blocks of 32 and 64 would take 96 more, too few for 200.
    // The write must then leave neither partial data nor the two blocks it did get.
    s.WriteBytes(big.data(), 200);
    EXPECT_EQ(10, s.Size());
    ExpectWellFormedChain(s, 16);

    gAllocationsLeft = 0;
    EXPECT_EQ(0, s.WriteString(std::string(100, 'a').c_str(), 1000));
    // Each write in this group needs more than the 6 free bytes: 101 for the text with its zero, 8
    // for this value and 10 for the copy of the serializer itself.
    s.WriteInt64(-1);
    s.WriteSerializer(s);
    EXPECT_EQ(10, s.Size());
    // Makes 15 of 16 bytes. One more would fill the head and call for a successor block, which
    // can't be had now.
    s.WriteBytes("abcde", 5);  // fits in the head: no block needed
    EXPECT_EQ(15, s.Size());
    ExpectWellFormedChain(s, 16);

    gAllocationsLeft = -1;
    s.WriteBytes(big.data(), 200);
    EXPECT_EQ(215, s.Size());
    char head[16] = {};
    s.ReadBytes(head, 15);
    EXPECT_STREQ("0123456789abcde", head);
    EXPECT_EQ(big, ReadAll(s));
    ExpectWellFormedChain(s, 16);
}

TEST_F(SerializerOutOfMemory, HeadWithoutStorageRetriesOnWrite) {
    gAllocationsLeft = 0;
    // The constructor can't get storage for the head, yet the object stays usable: writes are
    // dropped until an allocation succeeds.
    cSerializer s(16);
    s.WriteInt(3);
    EXPECT_EQ(0, s.Size());
    EXPECT_TRUE(s.Hash().Equals(cSha1Digest()));
    gAllocationsLeft = -1;
    s.WriteInt(3);
    EXPECT_EQ(3, s.ReadInt());
}

TEST_F(SerializerOutOfMemory, FileOperationsFailWithTheContentIntact) {
    const Bytes data = RandomBytes(5000, 2);
    WriteFile(PathOf("in"), data);
    cSerializer s(16);
    s.WriteBytes("abc", 3);
    const cSha1Digest before = s.Hash();

    gAllocationsLeft = 0;  // no staging buffer
    EXPECT_FALSE(s.LoadFile(PathOf("in").c_str()));
    EXPECT_FALSE(s.SaveFile(PathOf("out").c_str()));
    EXPECT_FALSE(s.OpenFile(PathOf("in").c_str()));  // no storage for the head
    // The failed save must give up before it creates its target.
    EXPECT_FALSE(std::filesystem::exists(PathOf("out")));

    gAllocationsLeft = 4;  // staging and a few blocks, then nothing: fails midway
    EXPECT_FALSE(s.LoadFile(PathOf("in").c_str()));

    EXPECT_TRUE(s.Hash().Equals(before));
    EXPECT_EQ(3, s.Size());
    ExpectWellFormedChain(s, 16);
    gAllocationsLeft = -1;
    EXPECT_TRUE(s.LoadFile(PathOf("in").c_str()));
    s.Skip(3);
    EXPECT_EQ(data, ReadAll(s));
}

TEST_F(SerializerOutOfMemory, MultiChunkCopiesFailingMidwayAreUndone) {
    // More than one 1 MiB chunk, so that some limits let the first chunk in and
    // stop a later one.
    const Bytes data = RandomBytes(2 * kMiB + 3, 12);
    WriteFile(PathOf("big"), data);
    cSerializer source(16);
    ASSERT_TRUE(source.OpenFile(PathOf("big").c_str()));
    Bytes expected{'a', 'b', 'c'};
    expected.insert(expected.end(), data.begin(), data.end());

    bool sawFailure = false, sawSuccess = false;
    // The finished content of 2097158 bytes takes 17 blocks besides the head, so small limits fail
    // at each stage of the copy while 40 is more than enough. The two flags below confirm that
    // both outcomes came up.
    for (int allowed = 0; allowed <= 40; ++allowed) {
        SCOPED_TRACE(allowed);
        for (const bool fromFile : {true, false}) {
            cSerializer s(16);
            s.WriteBytes("abc", 3);
            const cSha1Digest before = s.Hash();
            gAllocationsLeft = allowed;
            bool ok = true;
            if (fromFile) {
                ok = s.LoadFile(PathOf("big").c_str());
            } else {
                s.WriteSerializer(source);
                // WriteSerializer returns nothing, so success is read from the size: still 3 means
                // that the copy was undone.
                ok = s.Size() != 3;
            }
            // Lifted before the checks, because the next round needs storage for a new head.
            gAllocationsLeft = -1;
            ExpectWellFormedChain(s, 16);
            if (ok) {
                sawSuccess = true;
                ASSERT_EQ(expected, ReadAll(s));
            } else {
                sawFailure = true;
                ASSERT_EQ(3, s.Size());
                ASSERT_TRUE(s.Hash().Equals(before));
                s.WriteBytes("d", 1);  // still writable after the undo
                ASSERT_EQ((Bytes{'a', 'b', 'c', 'd'}), ReadAll(s));
            }
        }
    }
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawSuccess);
    // None of the copies, complete or undone, may move the source's cursor.
    EXPECT_EQ(2 * kMiB + 3, source.Remaining());
}

TEST_F(SerializerOutOfMemory, BlockThatCantBeLoadedEndsTheContent) {
    const Bytes data = RandomBytes(5000, 2);
    WriteFile(PathOf("in"), data);
    cSerializer s(16);
    gAllocationsLeft = 2;  // the head and the next block only
    ASSERT_TRUE(s.OpenFile(PathOf("in").c_str()));
    const Bytes back = ReadAll(s);
    // The blocks of 16 and 32 get storage and the next one doesn't, so 48 bytes can be read. As
    // with a file that shrinks, the content then ends there and Size drops to match.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 48), back);
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(48, s.Size());
}

}  // namespace
