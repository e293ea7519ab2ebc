#pragma once
/// Thread ownership the compiler checks: which lock or serial queue guards a member, and what a function
/// must hold, in clang's thread-safety attributes (-Wthread-safety); other compilers ignore them.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define DIVEZUZ_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define DIVEZUZ_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) DIVEZUZ_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY DIVEZUZ_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) DIVEZUZ_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) DIVEZUZ_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) DIVEZUZ_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) DIVEZUZ_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) DIVEZUZ_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) DIVEZUZ_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) DIVEZUZ_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) DIVEZUZ_THREAD_ATTRIBUTE(assert_capability(x))
#define RETURN_CAPABILITY(x) DIVEZUZ_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS DIVEZUZ_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace divezuz {

/// std::mutex that the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    /// Tells the analysis the lock is held where it cannot follow (a callback run under it).
    void assertHeld() const ASSERT_CAPABILITY(this) {}
    std::mutex& native() { return mutex_; }

private:
    std::mutex mutex_;
};

/// std::recursive_mutex that the analysis knows as a lock. Re-entry from a function that REQUIRES it is
/// fine at run time; the analysis only sees the outermost hold.
class CAPABILITY("mutex") RecursiveMutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    void assertHeld() const ASSERT_CAPABILITY(this) {}

private:
    std::recursive_mutex mutex_;
};

/// Holds a lock for a scope, like std::lock_guard.
template <typename M> class SCOPED_CAPABILITY LockGuard {
public:
    explicit LockGuard(M& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~LockGuard() RELEASE() { mutex_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    M& mutex_;
};

/// Holds a Mutex for a scope and can let go of it for a while, like std::unique_lock; waits on a
/// condition variable.
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.native()) {}
    ~UniqueLock() RELEASE() = default;
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() ACQUIRE() { lock_.lock(); }
    void unlock() RELEASE() { lock_.unlock(); }
    template <typename Predicate> void wait(std::condition_variable& condition, Predicate ready) {
        condition.wait(lock_, std::move(ready));
    }
    /// False when `ready` still does not hold after `limit`.
    template <typename Predicate>
    bool waitFor(std::condition_variable& condition, std::chrono::nanoseconds limit, Predicate ready) {
        return condition.wait_for(lock_, limit, std::move(ready));
    }

private:
    std::unique_lock<std::mutex> lock_;
};

/// The capability of running on one serial queue. Members only that queue's tasks touch are
/// GUARDED_BY it and functions that run there REQUIRE it; each task entering the queue says so with
/// `enter()`, the one place the analysis takes our word for it.
class CAPABILITY("serial queue") QueueConfined {
public:
    void enter() const ASSERT_CAPABILITY(this) {}
};

} // namespace divezuz
