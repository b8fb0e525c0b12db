/*
 * Supplies shared key material, a byte-whitening pass and a keyed 64-bit block cipher. The
 * process-wide settings are built on first request or replaced by a caller, both under one mutex,
 * and are handed out by reference. A cipher object copies its starting tables from the settings,
 * so later replacements don't reach it, and SetKey must run before its output depends on a key.
 * After that, encryption and decryption only read the tables.
 */
#include "core/CalibrationCipher.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Core {

namespace {

// The program's default key material. Files of versions 3 to 8 written with
// other values can't be read with these.
constexpr std::array<std::uint8_t, 32> kDefaultKeyConstant = {
    0x47, 0x16, 0x27, 0x67, 0x56, 0x87, 0x20, 0x34, 0x16, 0xC6, 0x96, 0x72, 0x27, 0x16, 0x47, 0x96,
    0xF6, 0xE6, 0x20, 0x4B, 0x56, 0x97, 0xD2, 0x13, 0x02, 0xA1, 0x5E, 0x3C, 0x9D, 0x70, 0xB8, 0x0F};
constexpr std::array<std::uint8_t, 16> kDefaultOuterWhiteningConstant = {
    0xF6, 0x57, 0x47, 0x56, 0x27, 0x02, 0xD7, 0x16, 0x37, 0xB6, 0x3A, 0x91, 0xC4, 0x0E, 0x65, 0xD8};
constexpr std::array<std::uint8_t, 16> kDefaultInnerWhiteningConstant = {
    0x96, 0xE6, 0xE6, 0x56, 0x27, 0x02, 0xD7, 0x16, 0x37, 0xB6, 0x1F, 0x62, 0xA9, 0x5B, 0x03, 0xE4};
constexpr std::array<std::uint8_t, 16> kDefaultWhiteningMaskConstant = {
    0x3D, 0xA2, 0x71, 0x0C, 0xE5, 0x98, 0x4F, 0xB6, 0x1A, 0x67, 0xD0, 0x2E, 0x83, 0xF9, 0x54, 0xCB};
constexpr std::uint8_t kDefaultWhiteningSumStart = 0x5A;

// The default initial P-array and S-boxes are the output of SplitMix64 from
// this seed, P-array first, then the S-boxes in order, each word the high half
// of one output.
constexpr std::uint64_t kDefaultTableSeed = 0x7A3C'91E4'0B6D'2F58ULL;

std::uint64_t SplitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E37'79B9'7F4A'7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBULL;
    return z ^ (z >> 31);
}

std::mutex gSettingsMutex;
// The current settings, guarded by gSettingsMutex. Replaced settings are kept
// alive, so that a reference handed out before a replacement stays valid.
std::shared_ptr<const cCalibrationCipherSettings> gSettings;
// Also guarded by gSettingsMutex. Entries are only added, one per replacement, because a caller
// may still hold a reference into an old one.
std::vector<std::shared_ptr<const cCalibrationCipherSettings>> gRetiredSettings;

// Bytes 01 02 03 04 give 0x04030201 whatever the host's byte order. Widening before the shift
// keeps the top byte out of an int's sign bit.
std::uint32_t LoadLittleEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void StoreLittleEndian(std::uint8_t* p, std::uint32_t value) {
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
    p[2] = std::uint8_t(value >> 16);
    p[3] = std::uint8_t(value >> 24);
}

}  // namespace

cCalibrationCipherSettings::cCalibrationCipherSettings()
    : keyConstant(kDefaultKeyConstant),
      outerWhiteningConstant(kDefaultOuterWhiteningConstant),
      innerWhiteningConstant(kDefaultInnerWhiteningConstant),
      whiteningMaskConstant(kDefaultWhiteningMaskConstant),
      whiteningSumStart(kDefaultWhiteningSumStart) {
    // One state runs through both loops, so their order fixes the tables: 18 outputs for the
    // P-array, then 4 * 256 = 1024 for the S-boxes.
    std::uint64_t state = kDefaultTableSeed;
    for (auto& word : initialP) word = std::uint32_t(SplitMix64(state) >> 32);
    for (auto& box : initialS) {
        for (auto& word : box) word = std::uint32_t(SplitMix64(state) >> 32);
    }
}

const cCalibrationCipherSettings& CalibrationCipherSettings() {
    std::lock_guard<std::mutex> guard(gSettingsMutex);
    if (!gSettings) gSettings = std::make_shared<const cCalibrationCipherSettings>();
    return *gSettings;
}

void SetCalibrationCipherSettings(const cCalibrationCipherSettings& settings) {
    // Copied before the lock is taken and the old settings move, so a failed allocation here
    // changes nothing.
    auto replacement = std::make_shared<const cCalibrationCipherSettings>(settings);
    std::lock_guard<std::mutex> guard(gSettingsMutex);
    if (gSettings) gRetiredSettings.push_back(std::move(gSettings));
    gSettings = std::move(replacement);
}

void SwapNibblesCopy(std::uint8_t* destination, const std::uint8_t* source, int length) {
    for (int i = 0; i < length; ++i) {
        const std::uint8_t b = source[i];
        // For b = 0x3C the int result is 0x3C0 | 0x03 = 0x3C3, and the cast keeps 0xC3.
        destination[i] = std::uint8_t((b << 4) | (b >> 4));
    }
}

void ScrambleBytes(std::uint8_t* data, int length, const std::uint8_t* string, int stringLength,
                   const cCalibrationCipherSettings& settings) {
    if (data == nullptr || string == nullptr || stringLength < 1) return;
    std::uint8_t mask[cCalibrationCipherSettings::kWhiteningSize];
    SwapNibblesCopy(mask, settings.whiteningMaskConstant.data(), int(sizeof mask));
    std::uint8_t sum = settings.whiteningSumStart;
    for (int k = 0; k < length; ++k) {
        const std::uint8_t c = string[k % stringLength];
        // The sum depends on the string and the position but not on data, which is why a second
        // pass cancels the first. It wraps at 8 bits: 0xF0 plus 0x20 gives 0x10.
        sum = std::uint8_t(sum + c);
        data[k] = std::uint8_t(mask[k % sizeof mask] ^ data[k] ^ c ^ sum);
    }
}

cBlowfish::cBlowfish(const cCalibrationCipherSettings& settings)
    : mInitialP(settings.initialP),
      mInitialS(settings.initialS),
      mP(settings.initialP),
      mS(settings.initialS) {}

void cBlowfish::SetKey(const std::uint8_t* key, int length) {
    // Starting from the initial tables again lets one object be keyed repeatedly with no trace of
    // the earlier key.
    mP = mInitialP;
    mS = mInitialS;
    if (key == nullptr || length < 1) return;

    int next = 0;
    // The 18 words take 72 key bytes: a 32-byte key is used twice, then its first 8 bytes once
    // more, and bytes past the 72nd of a longer key have no effect. Key bytes 01 02 03 04 make
    // 0x01020304, unlike the little-endian block halves.
    for (auto& word : mP) {
        std::uint32_t data = 0;
        for (int k = 0; k < 4; ++k) {
            data = (data << 8) | key[next];
            next = (next + 1) % length;
        }
        word ^= data;
    }

    // The halves carry over from one encryption to the next, and each encryption uses the words
    // already replaced, so this order is part of the schedule: 9 encryptions fill the P-array,
    // then 128 fill each S-box.
    std::uint32_t left = 0, right = 0;
    for (int i = 0; i < cCalibrationCipherSettings::kPArraySize; i += 2) {
        EncryptBlock(left, right);
        mP[i] = left;
        mP[i + 1] = right;
    }
    for (auto& box : mS) {
        for (int i = 0; i < cCalibrationCipherSettings::kSBoxSize; i += 2) {
            EncryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

std::uint32_t cBlowfish::Round(std::uint32_t half) const {
    const std::uint32_t a = mS[0][half >> 24];
    const std::uint32_t b = mS[1][(half >> 16) & 0xFF];
    const std::uint32_t c = mS[2][(half >> 8) & 0xFF];
    const std::uint32_t d = mS[3][half & 0xFF];
    return ((a + b) ^ c) + d;
}

void cBlowfish::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left, r = right;
    for (int i = 0; i < cCalibrationCipherSettings::kRounds; ++i) {
        l ^= mP[i];
        r ^= Round(l);
        std::swap(l, r);
    }
    // Undoes the last round's swap before the two remaining P words are applied.
    std::swap(l, r);
    r ^= mP[cCalibrationCipherSettings::kRounds];
    l ^= mP[cCalibrationCipherSettings::kRounds + 1];
    left = l;
    right = r;
}

void cBlowfish::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left, r = right;
    // The same rounds with the P words taken backwards, 17 down to 2, leaving 1 and 0 for the end.
    // Round needs no inverse, since XORing the same value again cancels it.
    for (int i = cCalibrationCipherSettings::kRounds + 1; i > 1; --i) {
        l ^= mP[i];
        r ^= Round(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= mP[1];
    l ^= mP[0];
    left = l;
    right = r;
}

void cBlowfish::EncryptBlock(std::uint8_t block[8]) const {
    std::uint32_t left = LoadLittleEndian(block), right = LoadLittleEndian(block + 4);
    EncryptBlock(left, right);
    StoreLittleEndian(block, left);
    StoreLittleEndian(block + 4, right);
}

void cBlowfish::DecryptBlock(std::uint8_t block[8]) const {
    std::uint32_t left = LoadLittleEndian(block), right = LoadLittleEndian(block + 4);
    DecryptBlock(left, right);
    StoreLittleEndian(block, left);
    StoreLittleEndian(block + 4, right);
}

}  // namespace Core
