#pragma once

// Annotations for clang's thread-safety analysis (-Wthread-safety): which lock
// guards a member, which functions take, leave or need a lock. A read or write
// of a guarded member without its lock then does not compile under clang; other
// compilers ignore the annotations.
//
// Core::cLock is a capability, Core::cLockScope holds one for a scope. A
// function that takes a lock for its caller says so with TARVEX_ACQUIRE, one
// that expects it held with TARVEX_REQUIRES. Code that takes a lock only on
// some paths, or in one function and leaves it in another that the analysis
// cannot follow, says TARVEX_NO_THREAD_SAFETY_ANALYSIS and why.

#if defined(__clang__)
#define TARVEX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TARVEX_THREAD_ANNOTATION(x)
#endif

#define TARVEX_CAPABILITY(name) TARVEX_THREAD_ANNOTATION(capability(name))
#define TARVEX_SCOPED_CAPABILITY TARVEX_THREAD_ANNOTATION(scoped_lockable)
#define TARVEX_GUARDED_BY(lock) TARVEX_THREAD_ANNOTATION(guarded_by(lock))
#define TARVEX_PT_GUARDED_BY(lock) TARVEX_THREAD_ANNOTATION(pt_guarded_by(lock))
#define TARVEX_ACQUIRE(...) TARVEX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TARVEX_RELEASE(...) TARVEX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TARVEX_TRY_ACQUIRE(...) TARVEX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TARVEX_REQUIRES(...) TARVEX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TARVEX_EXCLUDES(...) TARVEX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TARVEX_RETURN_CAPABILITY(lock) TARVEX_THREAD_ANNOTATION(lock_returned(lock))
#define TARVEX_NO_THREAD_SAFETY_ANALYSIS TARVEX_THREAD_ANNOTATION(no_thread_safety_analysis)
