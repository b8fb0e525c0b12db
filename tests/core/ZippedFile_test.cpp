/*
 * Tests reading one entry out of a zip archive held in a serializer, and building a new archive
 * with an entry added or replaced. Input archives come from MakeArchive, which can give an entry a
 * wrong checksum, size, flag or method; built archives are checked with EntryNames and by reading
 * them back. The tests also fix the effect on the serializers: reading consumes the source, output
 * is appended after what is already there, a failed call adds nothing to it, and writing moves no
 * read cursor of its inputs.
 */
#include "core/ZippedFile.h"

#include "tests/core/StoredBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using CameraLibrary::ReadZippedFile;
using CameraLibrary::WriteZippedFile;
using Core::cSerializer;
using stored_bytes::Bytes;
using stored_bytes::ContentOf;
using stored_bytes::Fill;

// One entry of a hand-made archive. The header fields can be made to lie.
struct Entry {
    std::string name;
    // The unpacked bytes. MakeArchive compresses them for method 8 and stores them as they are for
    // any other method.
    Bytes content;
    int method = 0;  // 0 stored, 8 deflated, anything else as given
    // The general purpose flags of the zip headers, where bit 0 marks an encrypted entry.
    int flags = 0;
    bool badCrc = false;
    // When set, the uncompressed size the headers declare.
    std::int64_t declaredSize = -1;
};

std::uint32_t Crc(const Bytes& bytes) {
    return std::uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
}

// Compresses in a single call: deflateBound gives room for the worst case, so deflate with
// Z_FINISH has to reach Z_STREAM_END. The buffer is then cut to the bytes really written.
Bytes RawDeflate(const Bytes& input) {
    z_stream stream{};
    // The negative window size makes zlib write a raw deflate stream, without its own header and
    // checksum, which is the form zip entries use.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, uLong(input.size())));
    stream.next_in = const_cast<Bytes::value_type*>(input.data());
    stream.avail_in = uInt(input.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Low byte first, as zip fields are stored; bits above the lowest 16 are dropped.
void Put16(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF), Put16(b, v >> 16);
}

// A standard zip archive written field by field, independent of the code under
// test.
Bytes MakeArchive(const std::vector<Entry>& entries) {
    Bytes archive, directory;
    for (const Entry& e : entries) {
        const Bytes data = e.method == 8 ? RawDeflate(e.content) : e.content;
        // The checksum covers the unpacked content, whatever the method. Flipping one bit is
        // enough to make it wrong.
        const std::uint32_t crc = Crc(e.content) ^ (e.badCrc ? 1u : 0u);
        const std::uint32_t size =
            std::uint32_t(e.declaredSize >= 0 ? e.declaredSize : std::int64_t(e.content.size()));
        // Taken before the local header is appended, because the directory entry has to point at
        // the start of that header.
        const std::uint32_t offset = std::uint32_t(archive.size());
        // Writes the 26 bytes that a local header and a directory entry have in common, from the
        // version needed to the length of the extra field. The compressed size is the true length
        // of the data even when the uncompressed size is made to lie.
        auto common = [&](Bytes& b) {
            Put16(b, 20), Put16(b, unsigned(e.flags)), Put16(b, unsigned(e.method));
            Put16(b, 0), Put16(b, 0x21);  // time, date
            Put32(b, crc), Put32(b, std::uint32_t(data.size())), Put32(b, size);
            Put16(b, unsigned(e.name.size())), Put16(b, 0);
        };
        Put32(archive, 0x04034B50);
        common(archive);
        archive.insert(archive.end(), e.name.begin(), e.name.end());
        archive.insert(archive.end(), data.begin(), data.end());

        Put32(directory, 0x02014B50);
        Put16(directory, 20);
        common(directory);
        // No comment, disk 0 and no attributes. With the offset that follows, these complete the
        // 46 fixed bytes of a directory entry.
        Put16(directory, 0), Put16(directory, 0), Put16(directory, 0), Put32(directory, 0);
        Put32(directory, offset);
        directory.insert(directory.end(), e.name.begin(), e.name.end());
    }
    const std::uint32_t directoryOffset = std::uint32_t(archive.size());
    archive.insert(archive.end(), directory.begin(), directory.end());
    // The end record: two disk numbers, the entry count twice, the size and offset of the
    // directory, and a comment length of 0, 22 bytes in all.
    Put32(archive, 0x06054B50);
    Put16(archive, 0), Put16(archive, 0);
    Put16(archive, unsigned(entries.size())), Put16(archive, unsigned(entries.size()));
    Put32(archive, std::uint32_t(directory.size())), Put32(archive, directoryOffset);
    Put16(archive, 0);
    return archive;
}

// The entry names of an archive in central-directory order, read from the
// bytes (no comment after the end record).
std::vector<std::string> EntryNames(const Bytes& archive) {
    std::vector<std::string> names;
    if (archive.size() < 22) return names;
    auto at16 = [&](std::size_t i) { return unsigned(archive[i] | archive[i + 1] << 8); };
    auto at32 = [&](std::size_t i) { return std::uint32_t(at16(i) | at16(i + 2) << 16); };
    // Without a comment the end record is exactly the last 22 bytes, so no search for its
    // signature is needed.
    const std::size_t end = archive.size() - 22;
    if (at32(end) != 0x06054B50) return names;
    // The end record holds the directory's offset at 16 and the total entry count at 10.
    std::size_t p = at32(end + 16);
    for (unsigned i = 0; i < at16(end + 10) && p + 46 <= archive.size(); ++i) {
        const unsigned nameLength = at16(p + 28);
        names.emplace_back(archive.begin() + std::ptrdiff_t(p + 46),
                           archive.begin() + std::ptrdiff_t(p + 46 + nameLength));
        // The next entry follows the fixed 46 bytes, the name, the extra field and the comment,
        // whose lengths are at 28, 30 and 32.
        p += 46 + nameLength + at16(p + 30) + at16(p + 32);
    }
    return names;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The same seed gives the same bytes on every platform, since the standard fixes the output of
// mt19937. Such data hardly compresses.
Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

// Reads name out of archive bytes; nullopt-like: returns false on failure.
bool Read(const std::string& name, const Bytes& archive, Bytes& content) {
    cSerializer source(16), out(16);
    Fill(source, archive);
    const bool ok = ReadZippedFile(name.c_str(), source, out);
    // Holds for failed reads too: the source is consumed whether or not the entry could be read.
    EXPECT_TRUE(source.AtEnd());
    content = ContentOf(out);
    return ok;
}

TEST(ReadZippedFile, FindsStoredAndDeflatedEntriesIgnoringLetterCase) {
    const Bytes big = RandomBytes(100000, 1);
    const Bytes archive = MakeArchive(
        {{"readme.txt", Text("hello"), 0}, {"caldata.dat", big, 8}, {"Empty.bin", {}, 0}});
    cSerializer source(16), out(16);
    source.WriteInt(77);  // bytes before the read cursor are not part of the archive
    Fill(source, archive);
    EXPECT_EQ(source.ReadInt(), 77);
    // This byte must stay in front of the unpacked content, which shows that reading appends.
    out.WriteByte(0xEE);
    ASSERT_TRUE(ReadZippedFile("CALDATA.DAT", source, out));
    EXPECT_TRUE(source.AtEnd());
    Bytes expected = {0xEE};
    expected.insert(expected.end(), big.begin(), big.end());
    EXPECT_EQ(ContentOf(out), expected);

    Bytes content;
    ASSERT_TRUE(Read("README.txt", archive, content));
    EXPECT_EQ(content, Text("hello"));
    ASSERT_TRUE(Read("empty.bin", archive, content));
    EXPECT_TRUE(content.empty());
}

struct RefusedCase {
    std::string name;
    Bytes archive;
};

class ReadZippedFileRefuses : public testing::TestWithParam<RefusedCase> {};

// WriteInt(5) puts the bytes 5, 0, 0, 0 in the output, and a refused read must leave exactly
// those.
TEST_P(ReadZippedFileRefuses, WithFalseAndTheOutputUnchanged) {
    cSerializer source(16), out(16);
    Fill(source, GetParam().archive);
    out.WriteInt(5);
    EXPECT_FALSE(ReadZippedFile("caldata.dat", source, out));
    EXPECT_TRUE(source.AtEnd());
    EXPECT_EQ(ContentOf(out), (Bytes{5, 0, 0, 0}));
}

// CutShort keeps 40 bytes: the 30-byte local header and all but the last character of the
// 11-character name, so the data, the directory and the end record are gone.
Bytes Truncated(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// The position must lie inside the bytes. DamagedDeflateData flips byte 100, which is past the 41
// bytes of header and name and so within the compressed data.
Bytes Corrupted(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0xFF;
    return bytes;
}

// From CrcMismatch on, each archive holds a caldata.dat entry with one thing wrong, so a refusal
// can't be put down to a missing entry. The case names become test names, so they must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadZippedFileRefuses,
    testing::Values(
        RefusedCase{"Empty", {}}, RefusedCase{"NotAnArchive", RandomBytes(500, 2)},
        RefusedCase{"NoSuchEntry", MakeArchive({{"other.dat", Text("x"), 0}})},
        RefusedCase{"SimilarName", MakeArchive({{"caldata.dat2", Text("x"), 0}})},
        RefusedCase{"CutShort", Truncated(MakeArchive({{"caldata.dat", Text("abc"), 0}}), 40)},
        RefusedCase{"CrcMismatch", MakeArchive({{"caldata.dat", Text("abc"), 0, 0, true}})},
        RefusedCase{"DamagedDeflateData",
                    Corrupted(MakeArchive({{"caldata.dat", RandomBytes(5000, 3), 8}}), 100)},
        RefusedCase{"Encrypted", MakeArchive({{"caldata.dat", Text("abc"), 0, 1}})},
        RefusedCase{"UnknownMethod", MakeArchive({{"caldata.dat", Text("abc"), 12}})},
        // The header claims fewer bytes than the data unpacks to.
        RefusedCase{"SizeUnderstated",
                    MakeArchive({{"caldata.dat", Bytes(1000, 'a'), 8, 0, false, 10}})},
        // A small archive that would unpack to more than the bound.
        RefusedCase{
            "DecompressionBomb",
            MakeArchive({{"caldata.dat",
                          Bytes(std::size_t(CameraLibrary::kMaxZippedEntryBytes) + 1, 0), 8}})}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(WriteZippedFile, StartsANewArchiveFromAnEmptyOne) {
    cSerializer empty(16), built(16), data(16);
    Fill(data, Text("calibration bytes"));
    built.WriteByte(0xAB);  // the archive is appended after what is there
    // An old archive of no bytes at all counts as one without entries, unlike the random bytes
    // refused in a later test.
    ASSERT_TRUE(WriteZippedFile("calibration.cal", empty, built, data));

    Bytes archive = ContentOf(built);
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(archive[0], 0xAB);
    // Offsets in the directory count from the start of the archive, so the byte in front of it has
    // to go before parsing.
    archive.erase(archive.begin());
    EXPECT_EQ(EntryNames(archive), std::vector<std::string>{"calibration.cal"});
    Bytes content;
    ASSERT_TRUE(Read("calibration.cal", archive, content));
    EXPECT_EQ(content, Text("calibration bytes"));
}

TEST(WriteZippedFile, ReplacesTheEntryOfThatNameAndPutsItLast) {
    const Bytes other = RandomBytes(3000, 4);
    const Bytes old = MakeArchive({{"calibration.cal", Text("old"), 0}, {"other.bin", other, 8}});
    cSerializer oldArchive(16), built(16), data(16);
    Fill(oldArchive, old);
    Fill(data, Text("new"));
    ASSERT_TRUE(WriteZippedFile("calibration.cal", oldArchive, built, data));
    const Bytes archive = ContentOf(built);
    EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"other.bin", "calibration.cal"}));
    Bytes content;
    ASSERT_TRUE(Read("calibration.cal", archive, content));
    EXPECT_EQ(content, Text("new"));
    // The entry that was not replaced has to survive the rebuild with its content unchanged.
    ASSERT_TRUE(Read("other.bin", archive, content));
    EXPECT_EQ(content, other);

    // The name matches with letter case ignored, as the lookup does: the entry
    // is replaced, so what is read back is what was written.
    cSerializer again(16), capitals(16);
    Fill(again, archive);
    Fill(data, Text("!"));  // data now holds "new!"
    ASSERT_TRUE(WriteZippedFile("CALIBRATION.CAL", again, capitals, data));
    EXPECT_EQ(EntryNames(ContentOf(capitals)),
              (std::vector<std::string>{"other.bin", "CALIBRATION.CAL"}));
    ASSERT_TRUE(Read("calibration.cal", ContentOf(capitals), content));
    EXPECT_EQ(content, Text("new!"));
}

TEST(WriteZippedFile, ReportsWhatItCannotBuild) {
    cSerializer empty(16), built(16), data(16);
    built.WriteByte(1);

    // Incompressible content beyond the archive's capacity.
    Fill(data, RandomBytes(CameraLibrary::kMaxZippedArchiveBytes + 1, 5));
    EXPECT_FALSE(WriteZippedFile("big.bin", empty, built, data));
    // Only the byte written before the call is there: a failed build leaves no partial archive
    // behind.
    EXPECT_EQ(ContentOf(built), Bytes{1});

    // An old archive that isn't one, or whose entry is damaged.
    cSerializer garbage(16), small(16), damaged(16);
    Fill(garbage, RandomBytes(100, 6));
    Fill(small, Text("x"));
    EXPECT_FALSE(WriteZippedFile("a", garbage, built, small));
    // The damaged entry is not the one being written, but it would have to be carried over, so the
    // whole call fails.
    Fill(damaged, MakeArchive({{"keep.bin", Text("abc"), 0, 0, true}}));
    EXPECT_FALSE(WriteZippedFile("a", damaged, built, small));
    EXPECT_EQ(ContentOf(built), Bytes{1});

    // An end record that counts no entry before a directory that holds one:
    // the lookup finds the entry, so an archive built without it would lose it.
    Bytes uncounted = MakeArchive({{"keep.bin", Text("abc"), 0}});
    const std::size_t end = uncounted.size() - 22;
    // Clears both two-byte entry counts of the end record, at offsets 8 and 10. The directory's
    // size and offset stay as they were, so the directory can still be found.
    for (std::size_t at : {end + 8, end + 9, end + 10, end + 11}) uncounted[at] = 0;
    Bytes found;
    ASSERT_TRUE(Read("keep.bin", uncounted, found));
    EXPECT_EQ(found, Text("abc"));
    cSerializer uncountedArchive(16);
    Fill(uncountedArchive, uncounted);
    EXPECT_FALSE(WriteZippedFile("a", uncountedArchive, built, small));
    EXPECT_EQ(ContentOf(built), Bytes{1});
}

TEST(WriteZippedFile, LeavesTheReadCursorsAlone) {
    cSerializer old(16), built(16), data(16);
    Fill(old, MakeArchive({{"a", Text("1"), 0}}));
    Fill(data, Text("xyz"));
    // Moves the cursor past 'x', so that two of the three bytes remain. The check below would
    // notice a cursor that was reset as well as one that ran to the end.
    data.ReadByte();
    ASSERT_TRUE(WriteZippedFile("b", old, built, data));
    EXPECT_EQ(old.Remaining(), old.Size());
    EXPECT_EQ(data.Remaining(), 2);
    Bytes content;
    ASSERT_TRUE(Read("b", ContentOf(built), content));
    EXPECT_EQ(content, Text("xyz"));  // the whole content, whatever the cursor says
}

}  // namespace
