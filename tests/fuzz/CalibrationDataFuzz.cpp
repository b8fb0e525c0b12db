// libFuzzer target: the calibration data reader.
//
// The first input byte chooses the form: 0 reads the rest as a stream as it is;
// 1 takes the second byte as a version (3 to 8) and the rest as the content of
// an old file, which is padded to whole blocks, enciphered and zipped the way
// such files are, so that the readers of the older record layouts are reached.
// A stream that reads must write, read back and write again to the same bytes.

#include "core/CalibrationCipher.h"
#include "core/ZippedFile.h"
#include "core/cCalibrationData.h"
#include "core/cSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::uint8_t> ContentOf(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(copy.Size()));
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

void Encipher(std::vector<std::uint8_t>& content) {
    const Core::cCalibrationCipherSettings& settings = Core::CalibrationCipherSettings();
    std::uint8_t key[32], outer[16], inner[16];
    Core::SwapNibblesCopy(key, settings.keyConstant.data(), 32);
    Core::SwapNibblesCopy(outer, settings.outerWhiteningConstant.data(), 16);
    Core::SwapNibblesCopy(inner, settings.innerWhiteningConstant.data(), 16);
    Core::cBlowfish cipher(settings);
    cipher.SetKey(key, 32);
    const int length = static_cast<int>(content.size());
    Core::ScrambleBytes(content.data(), length, inner, 16, settings);
    for (int offset = 0; offset < length; offset += 8) cipher.EncryptBlock(&content[offset]);
    Core::ScrambleBytes(content.data(), length, outer, 16, settings);
}

bool ReadQuietly(cCalibrationData& data, Core::cSerializer& stream) {
    try {
        return data.Read(stream);
    } catch (const Core::cDataError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    Core::cSerializer stream(16);
    if (bytes[0] == 1 && size >= 2) {
        const int version = 3 + bytes[1] % 6;
        std::vector<std::uint8_t> content(bytes + 2, bytes + size);
        content.resize((content.size() + 7) / 8 * 8, 0);
        Encipher(content);
        Core::cSerializer empty(16), archive(16), data(16);
        if (!content.empty()) data.WriteBytes(content.data(), static_cast<int>(content.size()));
        if (!CameraLibrary::WriteZippedFile("caldata.dat", empty, archive, data)) return 0;
        stream.WriteInt(cCalibrationData::kMagic);
        stream.WriteInt(version);
        if (version == 8) stream.WriteInt(archive.Size());
        stream.WriteSerializer(archive);
    } else {
        stream.WriteBytes(bytes + 1, static_cast<int>(size - 1));
    }

    cCalibrationData data;
    if (!ReadQuietly(data, stream)) return 0;

    Core::cSerializer first(16);
    data.Write(first);
    cCalibrationData again;
    if (!again.Read(first)) std::abort();
    Core::cSerializer second(16);
    again.Write(second);
    if (ContentOf(first) != ContentOf(second)) std::abort();
    return 0;
}
