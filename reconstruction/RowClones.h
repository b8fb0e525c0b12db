#pragma once

// TARVEX_ROW_CLONES before a function: it is also built for AVX2 (four
// doubles at once) and the build is chosen at load time on processors that
// have it. Meant for the row loops of pair computations: the same operations
// in the same order either way (the library compiles without fused
// multiply-adds), so the same results. Empty under the sanitizers, whose run
// times start after such choices are made, and off x86-64.

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TARVEX_ROW_CLONES_ON 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef TARVEX_ROW_CLONES_ON
#endif
#endif
#if defined(TARVEX_ROW_CLONES_ON)
#define TARVEX_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TARVEX_ROW_CLONES
#endif
#undef TARVEX_ROW_CLONES_ON
