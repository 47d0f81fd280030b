// Clang's thread-safety annotations (checked by -Wthread-safety in clang builds; nothing under
// other compilers), and a mutex that carries them.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VELDRITH_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELDRITH_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VELDRITH_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VELDRITH_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the mutex held.
#define GUARDED_BY(x) VELDRITH_THREAD_ANNOTATION(guarded_by(x))
// A function called with the mutex held, or one that takes it itself.
#define REQUIRES(...) VELDRITH_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VELDRITH_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VELDRITH_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VELDRITH_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace veldrith {

// std::mutex, as the annotations know it.
class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

    // Waits, the mutex let go meanwhile, until `changed` is notified (or wakes spuriously: the
    // caller tests its condition again).
    void wait(std::condition_variable& changed) REQUIRES(this) {
        std::unique_lock lock(mutex_, std::adopt_lock);
        changed.wait(lock);
        lock.release();  // still held, by the caller
    }

  private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mutex_;
};

}  // namespace veldrith
