// Which lock guards which field, checked by clang's thread-safety analysis
// (-Wthread-safety; an error in our clang build). Empty for GCC and mingw.
#pragma once

#if defined(__clang__)
#define ZRN_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ZRN_THREAD_ATTRIBUTE(x)
#endif

#define ZRN_CAPABILITY(name) ZRN_THREAD_ATTRIBUTE(capability(name))
#define ZRN_SCOPED_CAPABILITY ZRN_THREAD_ATTRIBUTE(scoped_lockable)
#define ZRN_GUARDED_BY(lock) ZRN_THREAD_ATTRIBUTE(guarded_by(lock))
#define ZRN_PT_GUARDED_BY(lock) ZRN_THREAD_ATTRIBUTE(pt_guarded_by(lock))
#define ZRN_REQUIRES(...) ZRN_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ZRN_ACQUIRE(...) ZRN_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ZRN_RELEASE(...) ZRN_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define ZRN_TRY_ACQUIRE(...) ZRN_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define ZRN_EXCLUDES(...) ZRN_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// For a lock held from one call to another by design (a gate taken by one function and
// given back by another), which the analysis cannot follow.
#define ZRN_NO_THREAD_SAFETY_ANALYSIS ZRN_THREAD_ATTRIBUTE(no_thread_safety_analysis)
