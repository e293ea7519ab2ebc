#pragma once
/// Storage for the CPU renderer's large intermediates in 2 MB pages where the kernel has them: a
/// 720p float intermediate touched for the first time faults in some 3,600 small pages, which on a
/// virtual machine costs tens of milliseconds of a frame, and a few hundred microseconds in large ones.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace divezuz::image_detail {

/// An allocator for std::vector: below kLarge bytes as operator new; from there on whole 2 MB pages of
/// their own, mapped aligned and marked for large pages, given back when freed.
template <class T> struct LargePageAllocator {
    using value_type = T;
    static constexpr std::size_t kPage = std::size_t(2) << 20;
    static constexpr std::size_t kLarge = kPage;

    LargePageAllocator() = default;
    template <class U> LargePageAllocator(const LargePageAllocator<U>&) {}

    static std::size_t span(std::size_t n) { return (n * sizeof(T) + kPage - 1) / kPage * kPage; }

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T) - kPage) throw std::bad_alloc();
        if (n * sizeof(T) < kLarge) return static_cast<T*>(::operator new(n * sizeof(T)));
        const std::size_t bytes = span(n);
        void* mapped =
            mmap(nullptr, bytes + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        // Aligned to a large page, the rest of the mapping given back.
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + kPage - 1) / kPage * kPage;
        if (aligned > start) munmap(mapped, aligned - start);
        if (const std::size_t tail = start + kPage - aligned; tail > 0)
            munmap(reinterpret_cast<void*>(aligned + bytes), tail);
        madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kLarge) {
            ::operator delete(p);
            return;
        }
        munmap(p, span(n));
    }

    /// Elements made without a value are left as they come, as intermediates are drawn whole before
    /// they are read: zeroed by a growing `resize`, a fresh intermediate took every first touch of its
    /// pages on the one thread that grew it (15 ms of a wipe's first frame for a 1080x1920 scene on a
    /// virtual machine), where drawing it touches them across the band threads.
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U> bool operator==(const LargePageAllocator<U>&) const { return true; }
};

} // namespace divezuz::image_detail
