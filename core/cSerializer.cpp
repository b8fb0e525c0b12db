#include "core/cSerializer.h"

#include "platform/FileReplacement.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace Core {

namespace {

std::uint8_t* DefaultAllocate(std::int32_t capacity) {
    return new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)];
}

// Reads up to n bytes at offset; returns the count read (short at the end of the
// file) or -1 on a read error.
std::int64_t ReadAt(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t n) {
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, buffer + done, static_cast<std::size_t>(n - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace

std::uint8_t* (*cSerializer::sAllocate)(std::int32_t capacity) = DefaultAllocate;

// ---------------------------------------------------------------------------
// cSha1Digest

cSha1Digest::cSha1Digest() {
    std::memset(mBytes, 0, sizeof(mBytes));
}

void cSha1Digest::Assign(const cSha1Digest& other) {
    std::memcpy(mBytes, other.mBytes, sizeof(mBytes));
}

bool cSha1Digest::Equals(const cSha1Digest& other) const {
    return std::memcmp(mBytes, other.mBytes, sizeof(mBytes)) == 0;
}

// ---------------------------------------------------------------------------
// Construction and the chain

cSerializer::cSerializer(int capacity) : mHead(std::make_unique<Block>()) {
    mHead->capacity = std::max(capacity, 1);
    // A failed allocation here is retried by the first write.
    mHead->storage.reset(sAllocate(mHead->capacity));
    mWriteBlock = mHead.get();
    mReadBlock = mHead.get();
}

cSerializer::~cSerializer() {
    DestroyChainAfter(mHead.get());
    CloseFile();
}

void cSerializer::DestroyChainAfter(Block* block) {
    // Iteratively, so that a long chain doesn't recurse through the destructors.
    std::unique_ptr<Block> rest = std::move(block->next);
    while (rest) rest = std::move(rest->next);
}

std::int32_t cSerializer::NextCapacity(std::int32_t capacity) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(2 * static_cast<std::int64_t>(capacity), kMaxBlockCapacity));
}

void cSerializer::CloseFile() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mFileEnd = 0;
}

void cSerializer::Clear() {
    DestroyChainAfter(mHead.get());
    CloseFile();
    mHead->length = 0;
    mHead->readPosition = 0;
    mHead->offset = 0;
    mHead->loaded = false;
    mWriteBlock = mHead.get();
    mReadBlock = mHead.get();
}

// ---------------------------------------------------------------------------
// Writing

// Makes sure that the free room from the write block onward exceeds n bytes, so
// that n bytes fit and a write ending exactly at a block's end finds the next
// block already chained. Either every block needed is chained, or none is.
bool cSerializer::ReserveRoom(std::int64_t n) {
    Block* last = mWriteBlock;
    if (!last->storage) {
        last->storage.reset(sAllocate(last->capacity));
        if (!last->storage) return false;
    }
    std::int64_t room = last->capacity - last->length;
    while (last->next) {
        last = last->next.get();
        room += last->capacity - last->length;
    }
    Block* const lastBefore = last;
    while (room <= n) {
        std::unique_ptr<Block> block(new (std::nothrow) Block);
        if (block) {
            block->capacity = NextCapacity(last->capacity);
            block->offset = last->offset + last->capacity;
            block->storage.reset(sAllocate(block->capacity));
        }
        if (!block || !block->storage) {
            DestroyChainAfter(lastBefore);
            return false;
        }
        room += block->capacity;
        last->next = std::move(block);
        last = last->next.get();
    }
    return true;
}

bool cSerializer::Append(const void* data, int n) {
    if (n <= 0 || IsFileBacked()) return false;
    Block* block = mWriteBlock;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (block->storage && n < block->capacity - block->length) {
        std::memcpy(block->storage.get() + block->length, bytes, static_cast<std::size_t>(n));
        block->length += n;
        return true;
    }
    if (static_cast<std::int64_t>(Size()) + n > INT32_MAX) return false;
    if (!ReserveRoom(n)) return false;
    while (n > 0) {
        const int take = std::min(n, block->capacity - block->length);
        std::memcpy(block->storage.get() + block->length, bytes, static_cast<std::size_t>(take));
        block->length += take;
        bytes += take;
        n -= take;
        if (block->length == block->capacity) block = block->next.get();
    }
    mWriteBlock = block;
    return true;
}

// Drops everything written after the given point: the chain ends at lastBlock,
// which keeps length bytes and becomes the write block again.
void cSerializer::TruncateTo(Block* lastBlock, std::int32_t length) {
    DestroyChainAfter(lastBlock);
    lastBlock->length = length;
    if (lastBlock->readPosition > length) lastBlock->readPosition = length;
    mWriteBlock = lastBlock;
}

void cSerializer::WriteBytes(const void* data, int n) {
    if (data) Append(data, n);
}

void cSerializer::WriteSerializer(const cSerializer& other) {
    if (IsFileBacked()) return;
    // Taken before anything is appended, so that appending a serializer to
    // itself copies what it held when the call began.
    std::int64_t left = other.Size();
    if (left <= 0 || static_cast<std::int64_t>(Size()) + left > INT32_MAX) return;

    Block* const savedBlock = mWriteBlock;
    const std::int32_t savedLength = savedBlock->length;
    std::unique_ptr<std::uint8_t[]> staging;
    for (const Block* block = other.mHead.get(); block && left > 0; block = block->next.get()) {
        if (other.IsFileBacked() && !block->loaded) {
            // The rest of the other's file has not been loaded: copy it straight
            // from the file, leaving the other's blocks as they are.
            if (!staging) staging.reset(sAllocate(kMaxBlockCapacity));
            bool ok = staging != nullptr;
            for (std::int64_t offset = block->offset; ok && left > 0;) {
                const std::int64_t want = std::min<std::int64_t>(left, kMaxBlockCapacity);
                const std::int64_t got = ReadAt(other.mFd, offset, staging.get(), want);
                ok = got == want && Append(staging.get(), static_cast<int>(got));
                offset += want;
                left -= want;
            }
            if (!ok) TruncateTo(savedBlock, savedLength);
            return;
        }
        if (!block->storage || block->length == 0) break;
        const int take = static_cast<int>(std::min<std::int64_t>(left, block->length));
        if (!Append(block->storage.get(), take)) {
            TruncateTo(savedBlock, savedLength);
            return;
        }
        left -= take;
    }
}

int cSerializer::WriteString(const char* text, int maxCount) {
    if (maxCount < 1) return 0;
    if (!text) text = "";
    const std::size_t characters = ::strnlen(text, static_cast<std::size_t>(maxCount));
    // The characters and the terminating zero, or maxCount characters without it.
    const int count = characters < static_cast<std::size_t>(maxCount)
                          ? static_cast<int>(characters) + 1
                          : maxCount;
    return Append(text, count) ? count : 0;
}

// ---------------------------------------------------------------------------
// Reading

std::int64_t cSerializer::BytesConsumed() const {
    return mReadBlock->offset + mReadBlock->readPosition;
}

int cSerializer::Size() const {
    if (IsFileBacked()) return static_cast<int>(mFileEnd);
    return static_cast<int>(mWriteBlock->offset + mWriteBlock->length);
}

int cSerializer::Remaining() const {
    return static_cast<int>(Size() - BytesConsumed());
}

bool cSerializer::AtEnd() const {
    return Remaining() <= 0;
}

// Moves the read cursor into the next block when the read block is exhausted,
// full and has a successor, loading a file-backed successor first. False at the
// end of the content.
bool cSerializer::EnterNextBlock() {
    Block* block = mReadBlock;
    if (block->readPosition < block->length || block->length != block->capacity || !block->next) {
        return false;
    }
    Block* next = block->next.get();
    if (IsFileBacked() && !next->loaded) LoadBlock(next);
    next->readPosition = 0;
    mReadBlock = next;
    return true;
}

int cSerializer::Consume(std::uint8_t* out, int n) {
    int taken = 0;
    while (taken < n) {
        Block* block = mReadBlock;
        const int available = block->length - block->readPosition;
        if (available > 0) {
            const int take = std::min(available, n - taken);
            if (out) {
                std::memcpy(out + taken, block->storage.get() + block->readPosition,
                            static_cast<std::size_t>(take));
            }
            block->readPosition += take;
            taken += take;
        } else if (!EnterNextBlock()) {
            break;
        }
    }
    return taken;
}

int cSerializer::ReadBytes(void* buffer, int n) {
    if (!buffer || n <= 0) return 0;
    return Consume(static_cast<std::uint8_t*>(buffer), n);
}

void cSerializer::Skip(int n) {
    if (n > 0) Consume(nullptr, n);
}

int cSerializer::ReadString(char* buffer, int maxCount) {
    if (!buffer || maxCount < 1) return 0;
    int stored = 0;
    while (stored < maxCount) {
        const std::uint8_t byte = ReadByte();
        buffer[stored++] = static_cast<char>(byte);
        if (byte == 0) break;
    }
    return stored;
}

int cSerializer::ReadLine(char* buffer, int count) {
    if (!buffer || count < 1) return 0;
    int stored = 0;
    while (stored < count - 1) {
        std::uint8_t byte = 0;
        if (Consume(&byte, 1) == 0 || byte == 0 || byte == '\n') break;
        if (byte != '\r') buffer[stored++] = static_cast<char>(byte);
    }
    buffer[stored] = '\0';
    return stored;
}

void cSerializer::Rewind() {
    for (Block* block = mHead.get(); block; block = block->next.get()) block->readPosition = 0;
    mReadBlock = mHead.get();
}

// ---------------------------------------------------------------------------
// Files

// The content ends length bytes into block: the rest of the chain is dropped and
// the file is taken as that long.
void cSerializer::EndContentAt(Block* block, std::int32_t length) {
    DestroyChainAfter(block);
    block->length = length;
    block->loaded = true;
    mFileEnd = block->offset + length;
}

// Chains the not yet loaded block that follows a full file-backed block; when
// even that can't be had, the content ends with block.
bool cSerializer::ChainUnloadedSuccessor(Block* block) {
    std::unique_ptr<Block> next(new (std::nothrow) Block);
    if (!next) {
        EndContentAt(block, block->length);
        return false;
    }
    next->capacity = NextCapacity(block->capacity);
    next->offset = block->offset + block->capacity;
    block->next = std::move(next);
    return true;
}

// Loads a file-backed block: as many bytes as the file holds from the block's
// offset, up to its capacity, and a successor when the file goes on. A read
// error, a file that has become shorter, or storage that can't be had ends the
// content at what could be loaded. False when the block came out short.
bool cSerializer::LoadBlock(Block* block) {
    block->readPosition = 0;
    const std::int64_t rest = mFileEnd - block->offset;
    const std::int32_t want =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(rest, 0, block->capacity));
    if (want > 0 && !block->storage) block->storage.reset(sAllocate(block->capacity));
    const std::int64_t got =
        want > 0 && block->storage ? ReadAt(mFd, block->offset, block->storage.get(), want) : 0;
    if (got < want) {
        EndContentAt(block, static_cast<std::int32_t>(std::max<std::int64_t>(got, 0)));
        return false;
    }
    block->length = want;
    block->loaded = true;
    if (rest > block->capacity) return ChainUnloadedSuccessor(block);
    return true;
}

bool cSerializer::LoadFile(const char* path) {
    if (!path || IsFileBacked()) return false;
    std::unique_ptr<std::uint8_t[]> staging(sAllocate(kMaxBlockCapacity));
    if (!staging) return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Copies a killed save of this file left beside it go once the file is open again.
    Platform::FileReplacement::RemoveLeftovers(path);

    Block* const savedBlock = mWriteBlock;
    const std::int32_t savedLength = savedBlock->length;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, staging.get(), kMaxBlockCapacity);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        if (got < 0 || !Append(staging.get(), static_cast<int>(got))) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok) TruncateTo(savedBlock, savedLength);
    return ok;
}

bool cSerializer::OpenFile(const char* path) {
    if (!path) return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Copies a killed save of this file left beside it go once the file is open again.
    Platform::FileReplacement::RemoveLeftovers(path);
    struct stat info {};
    const off_t end =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::lseek(fd, 0, SEEK_END) : off_t{-1};
    // The head is read into fresh storage first, so that a failure leaves the
    // current content untouched.
    std::unique_ptr<std::uint8_t[]> head;
    const std::int64_t want = std::min<std::int64_t>(end, mHead->capacity);
    bool ok = end >= 0 && end <= INT32_MAX && ::lseek(fd, 0, SEEK_SET) == 0;
    if (ok) {
        head.reset(sAllocate(mHead->capacity));
        ok = head && ReadAt(fd, 0, head.get(), want) == want;
    }
    if (!ok) {
        ::close(fd);
        return false;
    }

    Clear();
    mFd = fd;
    mFileEnd = end;
    mHead->storage = std::move(head);
    mHead->length = static_cast<std::int32_t>(want);
    mHead->loaded = true;
    if (end > mHead->capacity) ChainUnloadedSuccessor(mHead.get());
    return true;
}

bool cSerializer::SaveFile(const char* path) {
    if (!path) return false;
    std::unique_ptr<std::uint8_t[]> staging(sAllocate(kMaxBlockCapacity));
    if (!staging) return false;
    // The new content replaces the file only once it is wholly on the disk, so a failed save
    // leaves the old file as it was. A file-backed serializer saving onto its own file keeps
    // reading the old content through its open descriptor.
    Platform::FileReplacement file(path);
    if (!file.IsOpen()) return false;
    for (;;) {
        const int got = ReadBytes(staging.get(), kMaxBlockCapacity);
        if (got == 0) break;
        if (!file.Write(staging.get(), static_cast<std::size_t>(got))) return false;
    }
    return file.Commit();
}

// ---------------------------------------------------------------------------
// Digest

void cSerializer::Hash(cSha1Digest& out) const {
    cSha1Digest digest;
    const Block* head = mHead.get();
    if (head->storage && head->length > 0) {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        bool ok = context && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1;
        for (const Block* block = head; ok && block; block = block->next.get()) {
            if (IsFileBacked() && !block->loaded) {
                // Blocks not loaded yet are hashed straight from the file.
                std::uint8_t chunk[16384];
                for (std::int64_t offset = block->offset; ok && offset < mFileEnd;) {
                    const std::int64_t want =
                        std::min<std::int64_t>(mFileEnd - offset, sizeof(chunk));
                    const std::int64_t got = ReadAt(mFd, offset, chunk, want);
                    ok = got == want &&
                         EVP_DigestUpdate(context, chunk, static_cast<std::size_t>(got)) == 1;
                    offset += want;
                }
                break;
            }
            if (!block->storage || block->length == 0) break;
            ok = EVP_DigestUpdate(context, block->storage.get(),
                                  static_cast<std::size_t>(block->length)) == 1;
        }
        unsigned int length = 0;
        if (ok && EVP_DigestFinal_ex(context, digest.Bytes(), &length) != 1) ok = false;
        if (!ok) digest = cSha1Digest();
        EVP_MD_CTX_free(context);
    }
    out.Assign(digest);
}

cSha1Digest cSerializer::Hash() const {
    cSha1Digest digest;
    Hash(digest);
    return digest;
}

}  // namespace Core
