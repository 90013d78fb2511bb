#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define FENWA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FENWA_TEST_ASAN 1
#endif
#endif

#if defined(FENWA_TEST_ASAN)
// The sanitizer's runtime always has it; its header is not always installed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
#endif

namespace {

// Plain thread-locals of the program itself live in static TLS: reading them never allocates,
// which matters inside malloc.
thread_local bool counting = false;
thread_local std::size_t counted = 0;

void note() noexcept {
    if (counting)
        ++counted;
}

#if defined(FENWA_TEST_ASAN)
void on_malloc(const volatile void*, std::size_t) {
    note();
}
void on_free(const volatile void*) {
    note();
}
#endif

bool install_malloc_hooks() {
#if defined(FENWA_TEST_ASAN)
    return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
#elif defined(__GLIBC__)
    return true; // the replacements below
#else
    return false;
#endif
}

void* allocate(std::size_t size) {
    // operator new counts here only where malloc isn't seen, or it would count twice.
    if (!fenwa::test::AllocationCounter::sees_malloc())
        note();
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* p = std::malloc(size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void release(void* p) noexcept {
    if (!p)
        return;
    if (!fenwa::test::AllocationCounter::sees_malloc())
        note();
    std::free(p);
}

// Aligned blocks come from posix_memalign, whose release the program's own free sees.
void release_aligned(void* p) noexcept {
#if !defined(FENWA_TEST_ASAN) && !defined(__GLIBC__)
    if (p)
        note();
#endif
    std::free(p);
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
    // Only the sanitizer's hooks see posix_memalign.
#if !defined(FENWA_TEST_ASAN)
    note();
#endif
    const auto a = static_cast<std::size_t>(align);
    void* p = nullptr;
    if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size ? size : 1) != 0)
        throw std::bad_alloc();
    return p;
}

} // namespace

#if !defined(FENWA_TEST_ASAN) && defined(__GLIBC__)
// The C library's allocator under its own names; the program's malloc family counts and hands
// over to it. posix_memalign and the other aligned forms stay the library's and are not counted.
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t size) {
    note();
    return __libc_malloc(size);
}
void free(void* p) {
    if (p)
        note();
    __libc_free(p);
}
void* calloc(std::size_t n, std::size_t size) {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    note();
    return __libc_realloc(p, size);
}
}
#endif

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release_aligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release_aligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release_aligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release_aligned(p);
}

namespace fenwa::test {

bool AllocationCounter::sees_malloc() {
    static const bool installed = install_malloc_hooks();
    return installed;
}

AllocationCounter::AllocationCounter() {
    sees_malloc();
    counted = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() {
    counting = false;
}

std::size_t AllocationCounter::count() const {
    return counted;
}

void AllocationCounter::reset() {
    counted = 0;
}

} // namespace fenwa::test
