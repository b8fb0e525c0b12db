#pragma once

// The cipher and the byte whitening that protect the content of the older,
// zipped calibration files (versions 3 to 8), and the key material both use.
//
// Everything secret lives in one place: `cCalibrationCipherSettings`. Its
// default values are this program's own choice; a file of those versions can be
// read only when it was written with the same values. The process-wide
// settings start at the defaults and may be replaced once at start-up (for
// example from the user's configuration) with SetCalibrationCipherSettings.
//
// Threads: the functions and the cipher object take no lock. Replace the
// process-wide settings before any thread reads calibration data; reading them
// concurrently is safe.

#include <array>
#include <cstdint>

namespace Core {

struct cCalibrationCipherSettings {
    static constexpr int kKeySize = 32;
    static constexpr int kWhiteningSize = 16;
    static constexpr int kRounds = 16;
    static constexpr int kPArraySize = kRounds + 2;
    static constexpr int kSBoxCount = 4;
    static constexpr int kSBoxSize = 256;

    using PArray = std::array<std::uint32_t, kPArraySize>;
    using SBoxes = std::array<std::array<std::uint32_t, kSBoxSize>, kSBoxCount>;

    // The stored forms of the 32-byte cipher key and of the outer and inner
    // whitening strings; the values used are these with the two 4-bit halves of
    // every byte swapped (SwapNibblesCopy).
    std::array<std::uint8_t, kKeySize> keyConstant;
    std::array<std::uint8_t, kWhiteningSize> outerWhiteningConstant;
    std::array<std::uint8_t, kWhiteningSize> innerWhiteningConstant;

    // The whitening's built-in constant, stored the same way (its nibble-swapped
    // form is the 16-byte mask), and the start value of its running sum.
    std::array<std::uint8_t, kWhiteningSize> whiteningMaskConstant;
    std::uint8_t whiteningSumStart;

    // The cipher's initial P-array and S-boxes, before any key is set.
    PArray initialP;
    SBoxes initialS;

    // The program's default values.
    cCalibrationCipherSettings();
};

// The process-wide settings (the defaults until replaced).
const cCalibrationCipherSettings& CalibrationCipherSettings();
// Replaces the process-wide settings. Call at start-up, before calibration
// data is read on any thread.
void SetCalibrationCipherSettings(const cCalibrationCipherSettings& settings);

// Copies length bytes from source to destination, swapping the two 4-bit
// halves of every byte. The ranges may be the same but must not overlap
// otherwise.
void SwapNibblesCopy(std::uint8_t* destination, const std::uint8_t* source, int length);

// Whitens length bytes of data in place with a string used cyclically: with a
// 16-byte mask (the nibble-swapped mask constant) and an 8-bit running sum
// starting at the settings' start value, for every byte k the next string byte
// c is added to the sum and the byte becomes mask[k mod 16] ^ byte ^ c ^ sum.
// Applying it twice with the same string restores the data. Nothing happens for
// a null or empty string or a length below 1.
void ScrambleBytes(std::uint8_t* data, int length, const std::uint8_t* string, int stringLength,
                   const cCalibrationCipherSettings& settings = CalibrationCipherSettings());

// The 16-round Feistel block cipher of the Blowfish construction over 64-bit
// blocks, with its key schedule, starting from the settings' own P-array and
// S-boxes (not the published constants). A block's left half is its first four
// bytes and its right half its last four, each read as a little-endian word.
class cBlowfish {
public:
    // A cipher holding the settings' initial tables and no key.
    explicit cBlowfish(const cCalibrationCipherSettings& settings = CalibrationCipherSettings());

    // The key schedule: resets the tables to the initial ones, XORs the key
    // bytes (taken four at a time, high byte first, cycled) into the P-array,
    // then replaces the P-array and the S-boxes, two words at a time, with the
    // successive encryptions of a zero block. A null key or a length below 1
    // leaves the initial tables.
    void SetKey(const std::uint8_t* key, int length);

    // One block as two 32-bit halves, in place.
    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

    // One 8-byte block, in place.
    void EncryptBlock(std::uint8_t block[8]) const;
    void DecryptBlock(std::uint8_t block[8]) const;

private:
    std::uint32_t Round(std::uint32_t half) const;

    cCalibrationCipherSettings::PArray mInitialP;
    cCalibrationCipherSettings::SBoxes mInitialS;
    cCalibrationCipherSettings::PArray mP;
    cCalibrationCipherSettings::SBoxes mS;
};

}  // namespace Core
