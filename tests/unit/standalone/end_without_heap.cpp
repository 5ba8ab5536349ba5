// end_without_heap.cpp -- a run can end when the heap is exhausted.
//
// A program of its own, built without the sanitizers (whose allocator
// cannot be replaced), that replaces malloc and its relatives with a small
// allocator over a static arena.  That allocator refuses every large
// request from the start, so the C++ run time's emergency pool for
// exceptions, allocated at start-up, is missing, as it is when a program
// starts short of memory; and from the moment the heap is declared
// exhausted it refuses everything.  The program then does what a run does:
// it prepares the end of the run, runs out of memory, and ends through
// end_program, catching ProgramEnd as run_dexar and run_tralex do.  If
// ending needed the heap, the run time would abort the program here.
//
// Exit status 0 when the run ended with the status it was given.

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "run/run.h"

namespace {

constexpr size_t ARENA_BYTES = 8 << 20;
constexpr size_t LARGEST_REQUEST = 16 << 10;   // refused from the start: no emergency pool
constexpr size_t ALIGNMENT = 16;

// Zero-initialised, so usable before any constructor has run.
alignas(ALIGNMENT) unsigned char arena[ARENA_BYTES];
size_t arena_used;
bool heap_exhausted;

// Each block is preceded by its size, in a header of ALIGNMENT bytes.
void* take(size_t size, size_t alignment) {
    if (heap_exhausted || size > LARGEST_REQUEST) return nullptr;
    if (alignment < ALIGNMENT) alignment = ALIGNMENT;
    size_t start = (arena_used + ALIGNMENT + alignment - 1) / alignment * alignment;
    if (start + size > ARENA_BYTES) return nullptr;
    std::memcpy(arena + start - ALIGNMENT, &size, sizeof size);
    arena_used = start + size;
    return arena + start;
}

size_t size_of(void* p) {
    size_t size;
    std::memcpy(&size, static_cast<unsigned char*>(p) - ALIGNMENT, sizeof size);
    return size;
}

}  // namespace

extern "C" {
void* malloc(size_t size) { return take(size, ALIGNMENT); }
void free(void*) {}
void* calloc(size_t count, size_t size) {
    if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
    return take(count * size, ALIGNMENT);   // the arena is never reused: already zero
}
void* realloc(void* p, size_t size) {
    void* q = take(size, ALIGNMENT);
    if (q != nullptr && p != nullptr) {
        size_t old = size_of(p);
        std::memcpy(q, p, old < size ? old : size);
    }
    return q;
}
void* aligned_alloc(size_t alignment, size_t size) { return take(size, alignment); }
void* memalign(size_t alignment, size_t size) { return take(size, alignment); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = take(size, alignment);
    if (p == nullptr) return 12;   // ENOMEM
    *out = p;
    return 0;
}
}

int main() {
    constexpr int STATUS = 4;
    if (!prepare_program_end()) {
        std::fprintf(stderr, "end_without_heap: the end of the run could not be prepared\n");
        return 1;
    }
    heap_exhausted = true;
    int status = -1;
    try {
        end_program(STATUS);
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    if (status != STATUS) {
        std::fprintf(stderr, "end_without_heap: the run ended with %d, not %d\n", status, STATUS);
        return 1;
    }
    return 0;
}
