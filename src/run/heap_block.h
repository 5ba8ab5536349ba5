// heap_block.h -- the one way the program holds memory from the heap.
// Included from run.h; include that instead.
//
// A HeapBlock owns a block of a size given in elements, obtained with the
// C heap and released when its owner lets go of it: by release, by taking
// another block, by being replaced (the records' reset assigns a fresh
// record) or by going out of scope -- also when end_program unwinds
// through it.  So "released on every path" holds by construction.
//
// A request the heap cannot meet is an answer, not an exception: obtain
// returns false, the block stays empty and the caller gives its own
// out-of-memory result and message.  The elements are
// plain data (no constructors run); obtain clears them when asked.
//
// A block that held a secret is wiped before it goes back: the second
// parameter is a class whose static wipe is given the block and its size in
// bytes first (the password buffers use the cipher's wipe).
//
// It sits with the records of a run, which every floor above may include,
// and needs nothing of the project itself.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <type_traits>

// The blocks that hold nothing secret go back as they are.
struct KeptAsIs {
    static void wipe(void*, size_t) {}
};

template <class T, class Wipe = KeptAsIs>
class HeapBlock {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a heap block holds plain data");

public:
    HeapBlock() = default;
    ~HeapBlock() { release(); }
    HeapBlock(HeapBlock&& other) noexcept : data_(other.data_), count_(other.count_) {
        other.data_ = nullptr;
        other.count_ = 0;
    }
    HeapBlock& operator=(HeapBlock&& other) noexcept {
        if (this != &other) {
            release();
            data_ = other.data_;
            count_ = other.count_;
            other.data_ = nullptr;
            other.count_ = 0;
        }
        return *this;
    }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;

    // Lets go of the block held, then takes count elements (cleared to
    // zero bytes when cleared is true).  False when the heap has no room
    // for them; the block is then empty.  A count of 0 asks for nothing
    // and is refused like a failed request.
    [[nodiscard]] bool obtain(size_t count, bool cleared = false) {
        release();
        if (count == 0) return false;
        void* p = cleared ? std::calloc(count, sizeof(T)) : std::malloc(count * sizeof(T));
        if (p == nullptr) return false;
        data_ = static_cast<T*>(p);
        count_ = count;
        return true;
    }
    void release() {
        if (data_ == nullptr) return;
        Wipe::wipe(data_, count_ * sizeof(T));
        std::free(data_);
        data_ = nullptr;
        count_ = 0;
    }

    T* get() const { return data_; }
    size_t count() const { return count_; }
    bool empty() const { return data_ == nullptr; }
    T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};
