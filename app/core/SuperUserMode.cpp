/*
 * Switches a process-wide flag on when the digest of an entered code equals the one in the
 * settings, or the built-in one when the settings hold none. Enter and SetAccessCode both pass the
 * code through LowerCase and DigestOf; the two must keep preparing it alike, or a stored code
 * would no longer match.
 */
#include "app/core/SuperUserMode.h"

#include "core/cPersistentSettings.h"
#include "core/cSerializer.h"

#include <atomic>
#include <cstring>
#include <string>

namespace SuperUserMode {
namespace {

constexpr const char* kAccessCodeSetting = "SuperUserAccessCode";

// The digest of the delivered access code.
constexpr std::uint8_t kDeliveredCodeDigest[Core::cSha1Digest::kSize] = {
    0x64, 0xe1, 0x99, 0x67, 0x4f, 0xc4, 0x58, 0x58, 0xde, 0x66,
    0x78, 0x6d, 0xc3, 0x07, 0xb4, 0xb0, 0xe3, 0xc8, 0x62, 0x65};

std::atomic<bool> sOn{false};

// Converts A to Z by hand instead of with the C library, so the digest of a code does not depend
// on the locale.
std::string LowerCase(const char* text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

Core::cSha1Digest DigestOf(const std::string& code) {
    Core::cSerializer bytes;
    bytes.WriteBytes(code.data(), static_cast<int>(code.size()));
    return bytes.Hash();
}

// The stored digest when the setting holds exactly one; else the delivered one.
Core::cSha1Digest AccessCodeDigest() {
    Core::cSha1Digest digest;
    Core::cSerializer stored;
    // A setting of another size counts as absent, so ReadBytes is not asked for more bytes than
    // are stored.
    if (Core::cPersistentSettings::Instance()->GetData(kAccessCodeSetting, stored) &&
        stored.Size() == Core::cSha1Digest::kSize) {
        stored.ReadBytes(digest.Bytes(), Core::cSha1Digest::kSize);
    } else {
        std::memcpy(digest.Bytes(), kDeliveredCodeDigest, Core::cSha1Digest::kSize);
    }
    return digest;
}

}  // namespace

bool IsOn() { return sOn.load(); }

bool Enter(const char* entry) {
    if (entry == nullptr) return false;
    // The setting is read again at each entry, so a code stored by SetAccessCode applies without a
    // restart.
    if (!DigestOf(LowerCase(entry)).Equals(AccessCodeDigest())) return false;
    sOn.store(true);
    return true;
}

bool SetAccessCode(const char* code) {
    if (code == nullptr || *code == '\0') return false;
    const Core::cSha1Digest digest = DigestOf(LowerCase(code));
    Core::cSerializer value;
    value.WriteBytes(digest.Bytes(), Core::cSha1Digest::kSize);
    return Core::cPersistentSettings::Instance()->SetData(kAccessCodeSetting, value);
}

void ResetForTesting() { sOn.store(false); }

}  // namespace SuperUserMode
