/*
 * Pins the size of the viewport settings record at 56 bytes from both sides: what Write emits, and
 * how far Read advances.
 */
#include "ui/view/CViewportSettings.h"

#include "core/cSerializer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads through the serializer's own read position, so a second call on the same object would not
// see these bytes again.
std::vector<unsigned char> Bytes(Core::cSerializer& serializer) {
    std::vector<unsigned char> bytes(static_cast<size_t>(serializer.Size()));
    EXPECT_EQ(serializer.ReadBytes(bytes.data(), static_cast<int>(bytes.size())), serializer.Size());
    return bytes;
}

TEST(CViewportSettings, RecordIsFormatOneAndFiftyFiveZeroBytes) {
    Core::cSerializer out;
    CViewportSettings::Write(out);
    std::vector<unsigned char> expected(56, 0);
    expected[0] = 1;
    EXPECT_EQ(Bytes(out), expected);
}

TEST(CViewportSettings, ReadingSkipsAWholeRecordWhateverItHoldsAndRefusesOneCutShort) {
    Core::cSerializer in;
    for (int i = 0; i < 56; ++i) in.WriteByte(0xA5);  // values are ignored, the format too
    in.WriteInt(77);                                   // what follows the record
    EXPECT_TRUE(CViewportSettings::Read(in));
    // 77 comes back only if Read consumed exactly 56 bytes; stopping at 55 would leave an 0xA5 in
    // the integer.
    EXPECT_EQ(in.ReadInt(), 77);

    Core::cSerializer shortRecord;
    for (int i = 0; i < 55; ++i) shortRecord.WriteByte(0);
    EXPECT_FALSE(CViewportSettings::Read(shortRecord));
    EXPECT_EQ(shortRecord.Remaining(), 55);  // nothing read
}

}  // namespace
