#include "core/ZippedFile.h"

#include "core/TextHelpers.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace CameraLibrary {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file held in memory for minizip's I/O callbacks. Reading works on a fixed
// buffer; writing grows the buffer up to a capacity and refuses what would go
// beyond it.
struct MemoryFile {
    Bytes data;
    std::size_t position = 0;
    std::size_t capacity = 0;
    bool failed = false;
};

voidpf ZCALLBACK OpenMemory(voidpf, const void* file, int) {
    return const_cast<void*>(file);
}

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    if (file->position >= file->data.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, file->data.size() - file->position);
    std::memcpy(buffer, file->data.data() + file->position, n);
    file->position += n;
    return uLong(n);
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf stream, const void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    if (size > file->capacity || file->position > file->capacity - size) {
        file->failed = true;
        return 0;
    }
    const std::size_t end = file->position + size;
    if (end > file->data.size()) file->data.resize(end);
    std::memcpy(file->data.data() + file->position, buffer, size);
    file->position = end;
    return size;
}

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream) {
    return static_cast<MemoryFile*>(stream)->position;
}

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    std::size_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = file->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = file->data.size();
            break;
        default:
            return -1;
    }
    if (offset > file->data.size() || base > file->data.size() - offset) return -1;
    file->position = base + offset;
    return 0;
}

int ZCALLBACK CloseMemory(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK ErrorMemory(voidpf, voidpf stream) {
    return static_cast<MemoryFile*>(stream)->failed ? 1 : 0;
}

zlib_filefunc64_def MemoryFunctions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenMemory;
    functions.zread_file = ReadMemory;
    functions.zwrite_file = WriteMemory;
    functions.ztell64_file = TellMemory;
    functions.zseek64_file = SeekMemory;
    functions.zclose_file = CloseMemory;
    functions.zerror_file = ErrorMemory;
    return functions;
}

// The whole content of a serializer, leaving its read cursor where it was.
Bytes ContentOf(const Core::cSerializer& serializer) {
    Core::cSerializer copy(16);
    copy.WriteSerializer(serializer);
    Bytes bytes(std::size_t(copy.Size()));
    if (!bytes.empty()) copy.ReadBytes(bytes.data(), int(bytes.size()));
    return bytes;
}

// Unpacks the archive's current entry whole into out. False for an encrypted
// entry, one larger than the bound, one neither stored nor deflated, or a
// damaged one (read error or CRC mismatch).
bool UnpackCurrent(unzFile archive, Bytes& out) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    // Only stored and deflated entries: minizip would hand out the raw bytes of
    // some other methods as if they were the content.
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return false;
    if ((info.flag & 1) != 0 || info.uncompressed_size > ZPOS64_T(kMaxZippedEntryBytes)) {
        return false;
    }
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;

    out.clear();
    out.reserve(std::size_t(info.uncompressed_size));
    std::uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        const int got = unzReadCurrentFile(archive, chunk, sizeof chunk);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (std::int64_t(out.size()) + got > kMaxZippedEntryBytes) {
            ok = false;
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    // Reports a CRC mismatch once the entry was read to its end.
    if (unzCloseCurrentFile(archive) != UNZ_OK) ok = false;
    return ok;
}

std::string CurrentName(unzFile archive) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return {};
    }
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, name.data(), uLong(name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
        return {};
    }
    return name;
}

bool AddEntry(zipFile archive, const std::string& name, const Bytes& bytes) {
    zip_fileinfo info{};
    if (zipOpenNewFileInZip(archive, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                            Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK) {
        return false;
    }
    bool ok = true;
    if (!bytes.empty()) {
        ok = zipWriteInFileInZip(archive, bytes.data(), unsigned(bytes.size())) == ZIP_OK;
    }
    if (zipCloseFileInZip(archive) != ZIP_OK) ok = false;
    return ok;
}

}  // namespace

bool ReadZippedFile(const char* name, Core::cSerializer& archive, Core::cSerializer& out) {
    MemoryFile file;
    file.data.resize(std::size_t(std::max(archive.Remaining(), 0)));
    if (!file.data.empty()) {
        file.data.resize(std::size_t(archive.ReadBytes(file.data.data(), int(file.data.size()))));
    }
    archive.Skip(archive.Remaining());
    if (name == nullptr || file.data.empty()) return false;

    zlib_filefunc64_def functions = MemoryFunctions();
    unzFile zip = unzOpen2_64(&file, &functions);
    if (zip == nullptr) return false;
    Bytes entry;
    const bool found = unzLocateFile(zip, name, 2 /* letter case ignored */) == UNZ_OK &&
                       UnpackCurrent(zip, entry);
    unzClose(zip);
    if (!found) return false;
    if (!entry.empty()) out.WriteBytes(entry.data(), int(entry.size()));
    return true;
}

bool WriteZippedFile(const char* name, const Core::cSerializer& oldArchive,
                     Core::cSerializer& newArchive, const Core::cSerializer& data) {
    if (name == nullptr) return false;
    const Bytes content = ContentOf(data);
    if (std::int64_t(content.size()) > kMaxZippedEntryBytes) return false;

    zlib_filefunc64_def functions = MemoryFunctions();
    MemoryFile built;
    built.capacity = kMaxZippedArchiveBytes;
    zipFile zip = zipOpen2_64(&built, APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip == nullptr) return false;

    bool ok = true;
    MemoryFile old;
    old.data = ContentOf(oldArchive);
    if (!old.data.empty()) {
        unzFile source = unzOpen2_64(&old, &functions);
        if (source == nullptr) {
            ok = false;
        } else {
            unz_global_info64 global{};
            int status = UNZ_BADZIPFILE;
            if (unzGetGlobalInfo64(source, &global) == UNZ_OK) {
                status = unzGoToFirstFile(source);
                // An end record that counts no entry is an empty archive, unless the
                // directory holds an entry all the same: the lookup would find it, so
                // an archive built without it would lose it. Such an archive is refused.
                if (global.number_entry == 0)
                    status = status == UNZ_OK ? UNZ_BADZIPFILE : UNZ_END_OF_LIST_OF_FILE;
            }
            for (; ok && status == UNZ_OK; status = unzGoToNextFile(source)) {
                const std::string entryName = CurrentName(source);
                // Replaced whatever its letter case: the lookup ignores case too.
                if (Core::StringsEqualNoCase(entryName.c_str(), name)) continue;
                Bytes entry;
                ok = UnpackCurrent(source, entry) && AddEntry(zip, entryName, entry);
            }
            if (status != UNZ_END_OF_LIST_OF_FILE) ok = false;
            unzClose(source);
        }
    }
    if (ok) ok = AddEntry(zip, name, content);
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (!ok || built.failed) return false;
    newArchive.WriteBytes(built.data.data(), int(built.data.size()));
    return true;
}

}  // namespace CameraLibrary
