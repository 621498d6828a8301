// Clang's thread-safety attributes behind macros: with Clang and -Wthread-safety the compiler
// checks that guarded data is used only with its lock held and that functions which need a
// lock are called with it; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define VEXA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VEXA_THREAD_ANNOTATION(x)
#endif

// A class that is a lock (a capability named by its kind, e.g. "mutex").
#define CAPABILITY(x) VEXA_THREAD_ANNOTATION(capability(x))
// A class whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY VEXA_THREAD_ANNOTATION(scoped_lockable)
// Data read and written only with the lock held (read with it held at least shared).
#define GUARDED_BY(x) VEXA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VEXA_THREAD_ANNOTATION(pt_guarded_by(x))
// The caller holds the lock (exclusively, or at least shared) when it calls.
#define REQUIRES(...) VEXA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VEXA_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The function takes or gives back the lock.
#define ACQUIRE(...) VEXA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VEXA_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VEXA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VEXA_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// The function takes the lock when it answers the value given first (a try with a time-out).
#define TRY_ACQUIRE(...) VEXA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// Of two locks held at once, this one is taken first (ACQUIRED_BEFORE) or last (ACQUIRED_AFTER);
// checked with -Wthread-safety-beta.
#define ACQUIRED_BEFORE(...) VEXA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VEXA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller must not hold the lock: the function takes it itself.
#define EXCLUDES(...) VEXA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function returns a reference to the lock named.
#define RETURN_CAPABILITY(x) VEXA_THREAD_ANNOTATION(lock_returned(x))
// The function is not checked (its locking is explained where it is defined).
#define NO_THREAD_SAFETY_ANALYSIS VEXA_THREAD_ANNOTATION(no_thread_safety_analysis)
