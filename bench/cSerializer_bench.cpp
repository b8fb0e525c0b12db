// Serializer throughput against a plain memcpy of the same bytes (into a
// destination that does not alias the source within a page, see
// bench/CopyReference.h).
//
// Every benchmark reports bytes per second. The typed values are also measured
// side by side with a memcpy of the same bytes (the ratio column). The references
// for the rows of the same size: Memcpy copies n bytes between two preallocated buffers (the bound for
// ReadBytes); MemcpyIntoFreshMemory also allocates and frees the n bytes, as a
// write into a cleared serializer must allocate its blocks.

#include "core/cSerializer.h"

#include "bench/CopyReference.h"
#include "bench/SideBySide.h"
#include "bench/WorkCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Core {

// Where a serializer's bytes lie, for placing a read's destination.
class cSerializerTestPeer {
public:
    // The address at which the largest block's storage would start if every
    // block lay end to end in one buffer: a destination t receives the block's
    // bytes at t + block offset, so t's offset within a page against this
    // address is the copy's offset against that block's storage.
    static const void* LargestBlockBase(const cSerializer& s) {
        const cSerializer::Block* largest = s.mHead.get();
        for (const cSerializer::Block* b = largest; b; b = b->next.get())
            if (b->length > largest->length) largest = b;
        return reinterpret_cast<const void*>(
            reinterpret_cast<std::uintptr_t>(largest->storage.get()) -
            static_cast<std::uintptr_t>(largest->offset));
    }
};

}  // namespace Core

namespace {

constexpr int kValues = 65536;  // typed values per iteration

std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return bytes;
}

void Memcpy(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto source = Pattern(n);
    std::vector<std::uint8_t> buffer(n + TarvexBench::kCopySlack);
    std::uint8_t* target = TarvexBench::CopyDestination(buffer.data(), source.data());
    for (auto _ : state) {
        std::memcpy(target, source.data(), n);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// The reference for writes that must obtain their memory: allocate n bytes, copy
// into them, free them.
void MemcpyIntoFreshMemory(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const auto source = Pattern(n);
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[n + TarvexBench::kCopySlack]);
        std::uint8_t* target = TarvexBench::CopyDestination(buffer.get(), source.data());
        std::memcpy(target, source.data(), n);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// Appending n bytes in one call to a serializer with a 16-byte head, block
// allocation included (Clear drops the chain every iteration).
void WriteBytes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto source = Pattern(static_cast<std::size_t>(n));
    Core::cSerializer s(16);
    for (auto _ : state) {
        s.Clear();
        s.WriteBytes(source.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
    TarvexBench::RequireWork(state, "size", s.Size(), n);
}

// The same bytes appended in 4 KiB pieces.
void WriteBytesInPieces(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto source = Pattern(static_cast<std::size_t>(n));
    Core::cSerializer s(16);
    for (auto _ : state) {
        s.Clear();
        for (int at = 0; at < n; at += 4096)
            s.WriteBytes(source.data() + at, std::min(4096, n - at));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
    TarvexBench::RequireWork(state, "size", s.Size(), n);
}

// Reading n bytes out of a serializer in one call.
void ReadBytes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto source = Pattern(static_cast<std::size_t>(n));
    Core::cSerializer s(16);
    s.WriteBytes(source.data(), n);
    // The destination lies half a page from the largest block's bytes, as the
    // Memcpy row's does from its source (see bench/CopyReference.h); blocks
    // allocated one after another share nearly the same offset.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(n) + TarvexBench::kCopySlack);
    std::uint8_t* target =
        TarvexBench::CopyDestination(buffer.data(), Core::cSerializerTestPeer::LargestBlockBase(s));
    int read = n;
    for (auto _ : state) {
        s.Rewind();
        read = std::min(read, s.ReadBytes(target, n));
        benchmark::ClobberMemory();
    }
    TarvexBench::RequireWork(state, "bytes_read", read, n);
    if (!std::equal(source.begin(), source.end(), target))
        state.SkipWithError("the bytes read differ from those written");
    state.SetBytesProcessed(state.iterations() * n);
}

template <typename T, void (Core::cSerializer::*Write)(T)>
void WriteTyped(benchmark::State& state) {
    Core::cSerializer s(16);
    for (auto _ : state) {
        s.Clear();
        for (int i = 0; i < kValues; ++i) (s.*Write)(static_cast<T>(i));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kValues * static_cast<std::int64_t>(sizeof(T)));
    TarvexBench::RequireWork(state, "size", s.Size(), kValues * static_cast<int>(sizeof(T)));
}

template <typename T, void (Core::cSerializer::*Write)(T), T (Core::cSerializer::*Read)()>
void ReadTyped(benchmark::State& state) {
    Core::cSerializer s(16);
    for (int i = 0; i < kValues; ++i) (s.*Write)(static_cast<T>(i));
    T sum = 0;
    for (auto _ : state) {
        s.Rewind();
        sum = 0;
        for (int i = 0; i < kValues; ++i) sum += (s.*Read)();
        benchmark::DoNotOptimize(sum);
    }
    // The values 0 .. kValues - 1 read back.
    TarvexBench::RequireWork(state, "sum", static_cast<double>(sum), 0.5 * kValues * (kValues - 1.0));
    state.SetBytesProcessed(state.iterations() * kValues * static_cast<std::int64_t>(sizeof(T)));
}

void WriteByte(benchmark::State& state) {
    Core::cSerializer s(16);
    for (auto _ : state) {
        s.Clear();
        for (int i = 0; i < kValues; ++i) s.WriteByte(i);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kValues);
    TarvexBench::RequireWork(state, "size", s.Size(), kValues);
}

void ReadByte(benchmark::State& state) {
    Core::cSerializer s(16);
    for (int i = 0; i < kValues; ++i) s.WriteByte(i);
    unsigned sum = 0;
    for (auto _ : state) {
        s.Rewind();
        sum = 0;
        for (int i = 0; i < kValues; ++i) sum += s.ReadByte();
        benchmark::DoNotOptimize(sum);
    }
    // Bytes i & 0xFF: 256 times 0 + ... + 255.
    TarvexBench::RequireWork(state, "sum", sum, kValues / 256.0 * 255.0 * 256.0 / 2.0);
    state.SetBytesProcessed(state.iterations() * kValues);
}

// 64 Ki ints written into a cleared serializer, then read back, each against a
// memcpy of the same 256 KiB between two preallocated buffers.
void IntsAgainstMemcpy(benchmark::State& state) {
    TarvexBench::KeepFreedMemory();
    const bool reading = state.range(0) == 1;
    constexpr std::size_t n = kValues * sizeof(std::int32_t);
    const auto source = Pattern(n);
    std::vector<std::uint8_t> buffer(n + TarvexBench::kCopySlack);
    std::uint8_t* target = TarvexBench::CopyDestination(buffer.data(), source.data());
    Core::cSerializer s(16);
    if (reading)
        for (int i = 0; i < kValues; ++i) s.WriteInt(i);
    TarvexBench::SideBySide timer;
    std::int64_t sum = 0;
    for (auto _ : state) {
        if (reading) {
            s.Rewind();
            sum = 0;
            timer.Measure([&] {
                for (int i = 0; i < kValues; ++i) sum += s.ReadInt();
            });
        } else {
            s.Clear();
            timer.Measure([&] {
                for (int i = 0; i < kValues; ++i) s.WriteInt(i);
            });
        }
        timer.MeasureReference([&] {
            std::memcpy(target, source.data(), n);
            benchmark::DoNotOptimize(target);
        });
        timer.EndIteration(state);
    }
    benchmark::DoNotOptimize(sum);
    timer.Report(state);
    if (reading)
        TarvexBench::RequireWork(state, "sum", static_cast<double>(sum), 0.5 * kValues * (kValues - 1.0));
    else
        TarvexBench::RequireWork(state, "size", s.Size(), static_cast<double>(n));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

constexpr std::int64_t kKiB = 1024, kMiB = 1024 * 1024;

BENCHMARK(Memcpy)->Arg(4 * kKiB)->Arg(256 * kKiB)->Arg(4 * kMiB)->Arg(64 * kMiB);
BENCHMARK(MemcpyIntoFreshMemory)->Arg(4 * kKiB)->Arg(256 * kKiB)->Arg(4 * kMiB)->Arg(64 * kMiB);
BENCHMARK(WriteBytes)->Arg(4 * kKiB)->Arg(256 * kKiB)->Arg(4 * kMiB)->Arg(64 * kMiB);
BENCHMARK(WriteBytesInPieces)->Arg(256 * kKiB)->Arg(4 * kMiB)->Arg(64 * kMiB);
BENCHMARK(ReadBytes)->Arg(4 * kKiB)->Arg(256 * kKiB)->Arg(4 * kMiB)->Arg(64 * kMiB);
BENCHMARK(WriteByte);
BENCHMARK(ReadByte);
BENCHMARK(WriteTyped<std::int32_t, &Core::cSerializer::WriteInt>)->Name("WriteInt");
BENCHMARK(ReadTyped<std::int32_t, &Core::cSerializer::WriteInt, &Core::cSerializer::ReadInt>)
    ->Name("ReadInt");
BENCHMARK(WriteTyped<double, &Core::cSerializer::WriteDouble>)->Name("WriteDouble");
BENCHMARK(ReadTyped<double, &Core::cSerializer::WriteDouble, &Core::cSerializer::ReadDouble>)
    ->Name("ReadDouble");

BENCHMARK(IntsAgainstMemcpy)->ArgName("read")->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
