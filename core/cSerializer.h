#pragma once

// A growable binary buffer of chained byte blocks with separate write and read
// cursors, the carrier of every binary file, settings value and device data blob.
//
// Value encoding (the byte layout of every binary format built on it): values
// are concatenated with no tags, alignment or padding; multi-byte values are
// little-endian; floats and doubles are IEEE 754 binary32 and binary64; a bool is
// one byte, 1 for true and 0 for false, and reads as true only for the byte 1;
// a string is its characters followed by one zero byte, with no length prefix.
//
// Storage: the head block has the capacity given to the constructor; each
// further block has the smaller of twice its predecessor's capacity and
// 1,048,576 bytes. Bytes never move once written: growth chains a new block. A
// write that ends exactly at a block's end chains the next, empty block at once.
// Sizes, counts and positions are 32-bit signed: a serializer holds less than
// 2 GiB.
//
// Reading past the end is no error: ReadBytes and Skip return or advance less,
// ReadByte returns 0, so a typed read of a truncated stream completes with zero
// bytes in the missing places (ReadInt gives 0, ReadBool false, ReadString an
// empty string).
//
// File-backed mode: after a successful OpenFile the serializer reads the file
// lazily, one block at a time, as the read cursor reaches each block; it is then
// read-only (every write is refused) until Clear.
//
// Memory: when a block's storage can't be allocated, a write appends nothing at
// all (never a part of the data) and the content stays as it was; WriteString
// reports it by returning 0, LoadFile by returning false. A file-backed block
// that can't be loaded ends the content there.
//
// Threads: none inside. A serializer is used by one thread at a time and takes
// no lock.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Core {

// A 20-byte SHA-1 digest value; all bytes zero after construction.
class cSha1Digest {
public:
    static constexpr int kSize = 20;

    cSha1Digest();

    // Copies the 20 bytes of other.
    void Assign(const cSha1Digest& other);
    // True when all 20 bytes are equal.
    bool Equals(const cSha1Digest& other) const;

    // The digest in the standard SHA-1 byte order.
    const std::uint8_t* Bytes() const { return mBytes; }
    std::uint8_t* Bytes() { return mBytes; }

private:
    std::uint8_t mBytes[kSize];
};

class cSerializer final {
public:
    // Largest capacity a chained block gets.
    static constexpr int kMaxBlockCapacity = 1048576;

    // An empty serializer whose head block holds capacity bytes (16 in nearly
    // every use). A capacity below 1 is taken as 1.
    explicit cSerializer(int capacity = 16);
    // Frees every block and closes the backing file, if any.
    ~cSerializer();

    cSerializer(const cSerializer&) = delete;
    cSerializer& operator=(const cSerializer&) = delete;

    // Appends the whole content of other (every byte it holds, whatever its read
    // cursor says; for a file-backed other, the whole file). Other's read cursor
    // is not moved. other may be this serializer.
    virtual void WriteSerializer(const cSerializer& other);
    // Appends n bytes; nothing for n of 0 or less.
    virtual void WriteBytes(const void* data, int n);
    // Destroys every block after the head, empties the head (keeping its
    // storage), puts both cursors on the head and closes the backing file.
    virtual void Clear();
    // Copies up to n bytes from the read cursor and advances it; returns the
    // number copied, fewer than n at the end of the content.
    virtual int ReadBytes(void* buffer, int n);
    // Advances the read cursor by n bytes, or to the end if fewer are left.
    virtual void Skip(int n);
    // Reads one line: takes bytes until the end, a zero byte or a line feed
    // (consumed, not stored); carriage returns are consumed and dropped. Stores at
    // most count - 1 characters (the rest of a longer line is left for the next
    // call), always terminates buffer, and returns the number of characters
    // stored. A count below 1 reads and stores nothing and returns 0.
    virtual int ReadLine(char* buffer, int count);

    // The typed values, written and read in place while they fit in the current
    // block and through the chain otherwise.
    virtual void WriteInt(std::int32_t value) { Put(static_cast<std::uint32_t>(value)); }
    virtual std::int32_t ReadInt() { return static_cast<std::int32_t>(Take<std::uint32_t>()); }
    virtual void WriteInt64(std::int64_t value) { Put(static_cast<std::uint64_t>(value)); }
    virtual std::int64_t ReadInt64() { return static_cast<std::int64_t>(Take<std::uint64_t>()); }
    virtual void WriteUInt(std::uint32_t value) { Put(value); }
    virtual std::uint32_t ReadUInt() { return Take<std::uint32_t>(); }
    virtual void WriteShort(std::int16_t value) { Put(static_cast<std::uint16_t>(value)); }
    virtual std::int16_t ReadShort() { return static_cast<std::int16_t>(Take<std::uint16_t>()); }
    virtual void WriteDouble(double value) { Put(std::bit_cast<std::uint64_t>(value)); }
    virtual double ReadDouble() { return std::bit_cast<double>(Take<std::uint64_t>()); }
    virtual void WriteFloat(float value) { Put(std::bit_cast<std::uint32_t>(value)); }
    virtual float ReadFloat() { return std::bit_cast<float>(Take<std::uint32_t>()); }
    virtual void WriteBool(bool value) { Put(static_cast<std::uint8_t>(value ? 1 : 0)); }
    // True only for the byte value 1.
    virtual bool ReadBool() { return Take<std::uint8_t>() == 1; }

    // True when no unread byte is left.
    virtual bool AtEnd() const;
    // The number of bytes held; for a file-backed serializer, the file's length.
    virtual int Size() const;
    // The number of bytes not yet read.
    virtual int Remaining() const;

    // Writes text's characters and its terminating zero, stopping after the zero
    // or after maxCount bytes, whichever comes first (a text of maxCount or more
    // characters is written as its first maxCount characters, with no zero).
    // Returns the number of bytes written: 0 for maxCount below 1, and 0 when
    // memory for the bytes can't be had (nothing is written then). A null text
    // counts as the empty text.
    virtual int WriteString(const char* text, int maxCount);
    // Stores bytes into buffer until it has stored a zero byte or maxCount bytes;
    // returns the number stored, the zero included. buffer is not terminated when
    // maxCount bytes came without a zero. At the end of the content it stores a
    // single zero and returns 1. A maxCount below 1 stores nothing and returns 0.
    virtual int ReadString(char* buffer, int maxCount);

    // Appends the low 8 bits of value.
    virtual void WriteByte(int value) { Put(static_cast<std::uint8_t>(value)); }
    // The next byte, or 0 when nothing is left (the cursor stays at the end).
    virtual std::uint8_t ReadByte() { return Take<std::uint8_t>(); }

    // Moves the read cursor back to the first byte; the content is unchanged.
    virtual void Rewind();

    // Appends the whole file at path. False, with the content unchanged, when the
    // file can't be opened or read, memory can't be had, the serializer would
    // reach 2 GiB, or the serializer is file-backed.
    virtual bool LoadFile(const char* path);
    // Opens path for lazy reading: on success the serializer is cleared, becomes
    // file-backed with its head block loaded, and the result is true. False, with
    // the serializer left as it was, when the path is not a readable regular file
    // of less than 2 GiB or its first block can't be loaded.
    virtual bool OpenFile(const char* path);
    // Writes every byte from the read cursor to the end into the file at path,
    // which moves the read cursor to the end. The bytes go to a temporary file in
    // the same folder that is flushed to the disk and then renamed over path, so
    // the old file stays byte-identical unless the whole save succeeds (a new file
    // gets mode 0644 before the umask; an existing one keeps its mode). True when
    // every byte was written; an empty remainder gives an empty file and true.
    // False, with no temporary file left behind, when memory can't be had, the
    // file can't be created, or a write, the flush or the rename fails; the bytes
    // read before the failure stay consumed.
    virtual bool SaveFile(const char* path);

    // The SHA-1 digest of the whole content, whatever the read cursor says; 20
    // zero bytes for an empty serializer (not the SHA-1 of empty input). A
    // file-backed serializer hashes its blocks not yet loaded straight from the
    // file, without loading them; when that read fails the result is 20 zero bytes.
    cSha1Digest Hash() const;
    void Hash(cSha1Digest& out) const;

private:
    friend class cSerializerTestPeer;

    // One block of the chain. Every block that has a successor is full; only the
    // last can be partly filled or empty. A block owns its successor.
    struct Block {
        std::unique_ptr<Block> next;
        std::int32_t length = 0;        // bytes written into (or loaded into) this block
        std::int32_t readPosition = 0;  // offset of the next unread byte
        std::int32_t capacity = 0;
        std::unique_ptr<std::uint8_t[]> storage;  // capacity bytes, null until allocated
        std::int64_t offset = 0;  // position of the first byte in the content (and the file)
        bool loaded = false;      // file-backed: bytes read from the file
    };

    // Appends the little-endian bytes of bits. In place when they leave room in
    // the write block: a value that ends exactly at a block's end goes through
    // Append, which chains the next block at once.
    template <typename U>
    void Put(U bits) {
        constexpr int n = static_cast<int>(sizeof(U));
        Block* block = mWriteBlock;
        if (mFd < 0 && block->storage && n < block->capacity - block->length) {
            StoreLittleEndian(bits, block->storage.get() + block->length);
            block->length += n;
        } else {
            std::uint8_t bytes[n];
            StoreLittleEndian(bits, bytes);
            Append(bytes, n);
        }
    }
    // Reads a little-endian value: in place when the read block holds all of it,
    // through Consume (zeros past the end) otherwise.
    template <typename U>
    U Take() {
        constexpr int n = static_cast<int>(sizeof(U));
        Block* block = mReadBlock;
        if (block->length - block->readPosition >= n) {
            const U value = LoadLittleEndian<U>(block->storage.get() + block->readPosition);
            block->readPosition += n;
            return value;
        }
        std::uint8_t bytes[n] = {};
        Consume(bytes, n);
        return LoadLittleEndian<U>(bytes);
    }
    template <typename U>
    static void StoreLittleEndian(U bits, std::uint8_t* out) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, &bits, sizeof(U));
        } else {
            for (std::size_t i = 0; i < sizeof(U); ++i)
                out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    }
    template <typename U>
    static U LoadLittleEndian(const std::uint8_t* in) {
        U value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, in, sizeof(U));
        } else {
            for (std::size_t i = 0; i < sizeof(U); ++i)
                value = static_cast<U>(value | static_cast<U>(in[i]) << (8 * i));
        }
        return value;
    }

    bool Append(const void* data, int n);
    bool ReserveRoom(std::int64_t n);
    void TruncateTo(Block* lastBlock, std::int32_t length);
    int Consume(std::uint8_t* out, int n);
    bool EnterNextBlock();
    bool LoadBlock(Block* block);
    bool ChainUnloadedSuccessor(Block* block);
    void EndContentAt(Block* block, std::int32_t length);
    bool IsFileBacked() const { return mFd >= 0; }
    std::int64_t BytesConsumed() const;
    void CloseFile();
    static void DestroyChainAfter(Block* block);
    static std::int32_t NextCapacity(std::int32_t capacity);

    std::unique_ptr<Block> mHead;
    Block* mWriteBlock;
    Block* mReadBlock;
    // The backing file of a file-backed serializer, -1 otherwise, and its length
    // (shortened when the file turns out shorter than it was when opened).
    int mFd = -1;
    std::int64_t mFileEnd = 0;

    // Storage allocation, replaceable by the tests to exercise allocation
    // failure; returns null when memory can't be had.
    static std::uint8_t* (*sAllocate)(std::int32_t capacity);
};

}  // namespace Core
