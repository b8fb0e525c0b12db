/*
 * Ties the Blowfish cipher to known answers by computing the standard tables from pi, then checks
 * that a cipher built without given tables still inverts itself and gives different output from
 * the standard one. The computed tables are built once and shared through Published(). The
 * remaining tests cover the byte helpers, which swap nibbles and scramble by position, and the
 * process-wide settings object, which the last test replaces and must put back.
 */
#include "core/CalibrationCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Core::cBlowfish;
using Core::cCalibrationCipherSettings;

// The published Blowfish tables are the hexadecimal digits of pi's fractional
// part: P-array first, then the four S-boxes. They are computed here (Machin's
// formula in fixed point, 32-bit words) so that the cipher's construction can
// be checked against the published test vectors.
cCalibrationCipherSettings PiTables() {
    constexpr int kWords = 18 + 4 * 256;
    // Each divide truncates, and the series for 1/5 runs to roughly 7200 terms before it reaches
    // zero, so rounding errors gather in the lowest words. The guard words take up those errors
    // and are not copied into the tables.
    constexpr int kGuard = 4;
    constexpr int kSize = 1 + kWords + kGuard;  // word 0 is the integer part
    using Number = std::vector<std::uint32_t>;

    // Long division from the most significant word down. The remainder is always below the
    // divisor, so each quotient fits in 32 bits although the dividend has 64.
    auto divide = [](Number& n, std::uint32_t divisor) {
        std::uint64_t remainder = 0;
        for (auto& word : n) {
            const std::uint64_t current = (remainder << 32) | word;
            word = std::uint32_t(current / divisor);
            remainder = current % divisor;
        }
    };
    auto isZero = [](const Number& n) {
        for (auto word : n)
            if (word != 0) return false;
        return true;
    };
    auto addScaled = [](Number& sum, const Number& term, std::int64_t factor) {
        // sum += factor * term, factor small and possibly negative
        std::int64_t carry = 0;
        // Runs from the least significant word so that the carry moves upward. With sum 0, factor
        // -4 and term 1 the value is -4: the word becomes 0xFFFFFFFC and the carry of -1 borrows
        // from the next word.
        for (int i = int(sum.size()) - 1; i >= 0; --i) {
            std::int64_t value = std::int64_t(sum[i]) + factor * std::int64_t(term[i]) + carry;
            carry = value >> 32;  // arithmetic shift: floor division
            sum[i] = std::uint32_t(value & 0xFFFFFFFF);
        }
    };
    // factor * arctan(1 / x), added to sum.
    auto arctan = [&](Number& sum, std::uint32_t x, std::int64_t factor) {
        Number power(kSize, 0);
        power[0] = 1;
        divide(power, x);  // x^-1
        // power holds x^-(2k+1), truncated. Once all its words are zero, further terms would add
        // nothing, which ends the loop.
        for (std::uint32_t k = 0; !isZero(power); ++k) {
            Number term = power;
            divide(term, 2 * k + 1);
            addScaled(sum, term, (k % 2 == 0) ? factor : -factor);
            divide(power, x * x);
        }
    };

    Number pi(kSize, 0);
    // 16 * 0.197396 - 4 * 0.004184 = 3.14159, so word 0 ends as 3.
    arctan(pi, 5, 16);
    arctan(pi, 239, -4);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the tables.
    EXPECT_EQ(pi[0], 3u);

    cCalibrationCipherSettings tables;
    for (int i = 0; i < 18; ++i) tables.initialP[i] = pi[1 + i];
    for (int box = 0; box < 4; ++box) {
        // The last word read is 1 + 18 + 3 * 256 + 255 = 1042, just before the guard words.
        for (int i = 0; i < 256; ++i) tables.initialS[box][i] = pi[1 + 18 + box * 256 + i];
    }
    return tables;
}

// Built on the first call and kept until the program ends, so the long computation runs once and
// the reference stays valid.
const cCalibrationCipherSettings& Published() {
    static const cCalibrationCipherSettings tables = PiTables();
    return tables;
}

struct VectorCase {
    std::uint64_t key;
    std::uint64_t plain;
    std::uint64_t cipher;
};

TEST(cBlowfish, MatchesThePublishedVectorsWithThePublishedTables) {
    // The first and last table words are checked up front, so an error in the pi computation stops
    // here instead of looking like a cipher error.
    ASSERT_EQ(Published().initialP[0], 0x243F6A88u);
    ASSERT_EQ(Published().initialS[3][255], 0x3AC372E6u);

    const VectorCase cases[] = {
        {0x0000000000000000, 0x0000000000000000, 0x4EF997456198DD78},
        {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
        {0x3000000000000000, 0x1000000000000001, 0x7D856F9A613063F2},
        {0x0123456789ABCDEF, 0x1111111111111111, 0x61F9C3802281B096},
        {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
    };
    for (const VectorCase& c : cases) {
        std::uint8_t key[8];
        // Key byte 0 is the most significant one: 0x0123456789ABCDEF becomes 01, 23, ... EF.
        for (int i = 0; i < 8; ++i) key[i] = std::uint8_t(c.key >> (56 - 8 * i));
        cBlowfish cipher(Published());
        cipher.SetKey(key, 8);
        std::uint32_t left = std::uint32_t(c.plain >> 32), right = std::uint32_t(c.plain);
        cipher.EncryptBlock(left, right);
        EXPECT_EQ((std::uint64_t(left) << 32) | right, c.cipher) << std::hex << c.key;
        cipher.DecryptBlock(left, right);
        EXPECT_EQ((std::uint64_t(left) << 32) | right, c.plain);
    }
}

TEST(cBlowfish, ByteBlocksAreTwoLittleEndianHalves) {
    cBlowfish cipher(Published());
    const std::uint8_t key[8] = {};
    cipher.SetKey(key, 8);
    std::uint8_t block[8] = {};
    cipher.EncryptBlock(block);
    // The halves 0x4EF99745 and 0x6198DD78 of the first published vector, each stored with its
    // least significant byte first.
    const std::uint8_t expected[8] = {0x45, 0x97, 0xF9, 0x4E, 0x78, 0xDD, 0x98, 0x61};
    EXPECT_TRUE(std::equal(block, block + 8, expected));
}

TEST(cBlowfish, DecryptInvertsEncryptUnderTheProgramTables) {
    std::mt19937 random(7);
    std::uint8_t key[32];
    for (auto& b : key) b = std::uint8_t(random());
    cBlowfish cipher;
    cipher.SetKey(key, sizeof key);
    cBlowfish published(Published());
    published.SetKey(key, sizeof key);
    int differentFromPublished = 0;
    for (int i = 0; i < 200; ++i) {
        std::uint8_t block[8], original[8], other[8];
        for (auto& b : block) b = std::uint8_t(random());
        std::copy(block, block + 8, original);
        std::copy(block, block + 8, other);
        cipher.EncryptBlock(block);
        published.EncryptBlock(other);
        differentFromPublished += !std::equal(block, block + 8, other);
        // Without this check a cipher that changed nothing would pass the round trip below.
        EXPECT_FALSE(std::equal(block, block + 8, original));
        cipher.DecryptBlock(block);
        EXPECT_TRUE(std::equal(block, block + 8, original)) << i;
    }
    // The program's tables are its own, not the published constants.
    EXPECT_EQ(differentFromPublished, 200);
}

TEST(cBlowfish, SetKeyStartsFromTheInitialTablesEachTime) {
    const std::uint8_t keyA[4] = {1, 2, 3, 4}, keyB[4] = {9, 9, 9, 9};
    cBlowfish once, twice;
    once.SetKey(keyA, 4);
    twice.SetKey(keyB, 4);
    // Blowfish's key schedule overwrites the P-array and the S-boxes. If this call went on from
    // the tables left by keyB, twice would no longer match once.
    twice.SetKey(keyA, 4);
    std::uint32_t l1 = 5, r1 = 6, l2 = 5, r2 = 6;
    once.EncryptBlock(l1, r1);
    twice.EncryptBlock(l2, r2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST(CalibrationCipher, SwapNibblesCopySwapsEveryByte) {
    const std::uint8_t source[4] = {0x12, 0xAB, 0xF0, 0x07};
    std::uint8_t out[4];
    Core::SwapNibblesCopy(out, source, 4);
    const std::uint8_t expected[4] = {0x21, 0xBA, 0x0F, 0x70};
    EXPECT_TRUE(std::equal(out, out + 4, expected));
    std::uint8_t inPlace[4] = {0x12, 0xAB, 0xF0, 0x07};
    Core::SwapNibblesCopy(inPlace, inPlace, 4);
    EXPECT_TRUE(std::equal(inPlace, inPlace + 4, expected));
}

TEST(CalibrationCipher, ScrambleBytesUsesMaskStringAndRunningSum) {
    cCalibrationCipherSettings settings;
    settings.whiteningMaskConstant.fill(0);
    settings.whiteningMaskConstant[1] = 0x0F;  // mask byte 1 is 0xF0
    settings.whiteningSumStart = 0xFE;
    const std::uint8_t string[2] = {1, 2};
    // Zero input makes the output the XOR stream itself. Eighteen bytes are needed for the mask,
    // which repeats after 16, to come round to its one nonzero byte again.
    std::uint8_t data[18] = {};
    Core::ScrambleBytes(data, 18, string, 2, settings);
    // Sums: FF, 01, 02, 04, 05, 07, ... (adding 1, 2, 1, 2, ...).
    EXPECT_EQ(data[0], 0x00 ^ 1 ^ 0xFF);
    EXPECT_EQ(data[1], 0xF0 ^ 2 ^ 0x01);
    EXPECT_EQ(data[2], 0x00 ^ 1 ^ 0x02);
    EXPECT_EQ(data[3], 0x00 ^ 2 ^ 0x04);
    // Byte 17 uses mask byte 1 again; its sum is FE + 9 * 3 = 0x19.
    EXPECT_EQ(data[17], 0xF0 ^ 2 ^ 0x19);
}

TEST(CalibrationCipher, ScrambleBytesIsItsOwnInverse) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> data(1000), original;
    for (auto& b : data) b = std::uint8_t(random());
    original = data;
    const std::uint8_t string[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    Core::ScrambleBytes(data.data(), int(data.size()), string, 5);
    EXPECT_NE(data, original);
    // The stream depends on position and string, not on the data, so a second XOR with it restores
    // the input.
    Core::ScrambleBytes(data.data(), int(data.size()), string, 5);
    EXPECT_EQ(data, original);
}

TEST(CalibrationCipher, DefaultsAreFixedAndReplaceable) {
    const cCalibrationCipherSettings a, b;
    EXPECT_EQ(a.initialP, b.initialP);
    EXPECT_EQ(a.initialS, b.initialS);
    EXPECT_EQ(a.keyConstant, b.keyConstant);
    EXPECT_NE(a.initialP, Published().initialP);

    const cCalibrationCipherSettings& before = Core::CalibrationCipherSettings();
    EXPECT_EQ(before.keyConstant, a.keyConstant);
    cCalibrationCipherSettings changed;
    changed.keyConstant[0] ^= 1;
    Core::SetCalibrationCipherSettings(changed);
    EXPECT_EQ(Core::CalibrationCipherSettings().keyConstant, changed.keyConstant);
    // A reference taken before the replacement stays valid.
    EXPECT_EQ(before.keyConstant, a.keyConstant);
    // Puts the default values back, since tests that run later in the same process would otherwise
    // see the changed key constant.
    Core::SetCalibrationCipherSettings(a);
    EXPECT_EQ(Core::CalibrationCipherSettings().keyConstant, a.keyConstant);
}

}  // namespace
