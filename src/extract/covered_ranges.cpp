// covered_ranges.cpp -- the bytes of the archive that the members decoded
// so far in a pass lie in, kept exactly as a set of separate ranges.
//
// The ranges are disjoint and never touch: a range added next to or across
// others is joined with them.  Their ends are then sorted as their starts
// are, so one search down the tree by the ends finds the first range that
// can meet a given one, and the same search a little further on finds the
// range after it.
//
// The tree is an AVL tree (the heights of a node's two subtrees differ by
// one at most), whose depth stays below 1.45 log2 of the number of ranges
// whatever order the members come in: an archive that lists its members
// scattered -- every even one first, then every odd one -- makes as many
// separate runs as it has members decoded apart, and each check and each
// addition still costs some dozens of steps at most.  The nodes live in one
// heap block, linked by index so that the block can move when it doubles;
// a node left over when ranges join goes on a free list for the next new
// run, so the block holds as many nodes as there were separate runs at
// most at any one time, 32 bytes each.
//
// In the common case, members decoded in file order, there is one range:
// each member touches its end and widens it in place.

#include <algorithm>
#include <cstring>
#include <utility>

#include "extract/extract.h"

namespace {

constexpr uint32_t FIRST_NODES = 16;

int64_t larger(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace

bool CoveredRanges::prepare() {
    nodes_taken_ = 0;
    free_ = NO_NODE;
    root_ = NO_NODE;
    used_ = 0;
    return nodes_.obtain(FIRST_NODES);
}

// The first range whose end is at position or beyond, or NO_NODE: with
// position the start of a range, the first that can touch or overlap it;
// with position one past a start, the first that can share a byte with it.
uint32_t CoveredRanges::first_reaching(int64_t position) const {
    uint32_t found = NO_NODE;
    for (uint32_t i = root_; i != NO_NODE;) {
        if (nodes_[i].range.end >= position) {
            found = i;
            i = nodes_[i].left;
        } else {
            i = nodes_[i].right;
        }
    }
    return found;
}

bool CoveredRanges::overlaps(ByteRange r) const {
    if (r.start >= r.end) return false;
    // A range that ends exactly at r.start only touches it.
    const uint32_t i = first_reaching(r.start + 1);
    return i != NO_NODE && nodes_[i].range.start < r.end;
}

// A node holding r, from the free list or the block (doubled when it is
// full); NO_NODE when the heap has no room.
uint32_t CoveredRanges::new_node(ByteRange r) {
    uint32_t i = free_;
    if (i != NO_NODE) {
        free_ = nodes_[i].left;
    } else {
        const size_t capacity = nodes_.count();
        if (nodes_taken_ == capacity) {
            // Indices stay below NO_NODE.
            if (capacity > (NO_NODE - 1) / 2) return NO_NODE;
            HeapBlock<RangeNode> bigger;
            if (!bigger.obtain(capacity == 0 ? FIRST_NODES : capacity * 2)) return NO_NODE;
            if (nodes_taken_ > 0) std::memcpy(bigger.get(), nodes_.get(), nodes_taken_ * sizeof(RangeNode));
            nodes_ = std::move(bigger);
        }
        i = nodes_taken_++;
    }
    nodes_[i] = RangeNode{r, NO_NODE, NO_NODE, 1};
    return i;
}

int32_t CoveredRanges::height(uint32_t i) const { return i == NO_NODE ? 0 : nodes_[i].height; }

// Turns the subtree at i about i: its right child comes up when to_the_left
// is set, its left child otherwise.  Returns the subtree's new top.
uint32_t CoveredRanges::rotate(uint32_t i, bool to_the_left) {
    RangeNode& n = nodes_[i];
    const uint32_t up = to_the_left ? n.right : n.left;
    RangeNode& u = nodes_[up];
    if (to_the_left) {
        n.right = u.left;
        u.left = i;
    } else {
        n.left = u.right;
        u.right = i;
    }
    n.height = 1 + std::max(height(n.left), height(n.right));
    u.height = 1 + std::max(height(u.left), height(u.right));
    return up;
}

// Restores the balance at i after one of its subtrees grew or shrank by one
// level; returns the subtree's top.
uint32_t CoveredRanges::rebalance(uint32_t i) {
    RangeNode& n = nodes_[i];
    const int32_t lean = height(n.right) - height(n.left);
    if (lean > 1) {
        const RangeNode& r = nodes_[n.right];
        if (height(r.left) > height(r.right)) n.right = rotate(n.right, false);
        return rotate(i, true);
    }
    if (lean < -1) {
        const RangeNode& l = nodes_[n.left];
        if (height(l.right) > height(l.left)) n.left = rotate(n.left, true);
        return rotate(i, false);
    }
    n.height = 1 + std::max(height(n.left), height(n.right));
    return i;
}

// Puts node into the subtree at i, by its start; returns the subtree's top.
uint32_t CoveredRanges::insert(uint32_t i, uint32_t node) {
    if (i == NO_NODE) return node;
    if (nodes_[node].range.start < nodes_[i].range.start)
        nodes_[i].left = insert(nodes_[i].left, node);
    else
        nodes_[i].right = insert(nodes_[i].right, node);
    return rebalance(i);
}

// Takes the first node of the subtree at i out of it (into first); returns
// the subtree's top.
uint32_t CoveredRanges::detach_first(uint32_t i, uint32_t& first) {
    if (nodes_[i].left == NO_NODE) {
        first = i;
        return nodes_[i].right;
    }
    nodes_[i].left = detach_first(nodes_[i].left, first);
    return rebalance(i);
}

// Removes the range that starts at start from the subtree at i and puts its
// node on the free list; returns the subtree's top.  The other nodes keep
// their ranges: a node with two subtrees is replaced by the first node of
// its right one, moved whole.
uint32_t CoveredRanges::erase(uint32_t i, int64_t start) {
    if (i == NO_NODE) return NO_NODE;
    RangeNode& n = nodes_[i];
    if (start < n.range.start) {
        n.left = erase(n.left, start);
        return rebalance(i);
    }
    if (start > n.range.start) {
        n.right = erase(n.right, start);
        return rebalance(i);
    }
    uint32_t top;
    if (n.left == NO_NODE || n.right == NO_NODE) {
        top = n.left == NO_NODE ? n.right : n.left;
    } else {
        const uint32_t rest = detach_first(n.right, top);
        nodes_[top].left = n.left;
        nodes_[top].right = rest;
        top = rebalance(top);
    }
    n.left = free_;
    free_ = i;
    --used_;
    return top;
}

bool CoveredRanges::cover(ByteRange r) {
    if (r.start >= r.end) return true;
    const uint32_t k = first_reaching(r.start);
    if (k == NO_NODE || nodes_[k].range.start > r.end) {
        // A separate run.
        const uint32_t node = new_node(r);
        if (node == NO_NODE) return false;
        root_ = insert(root_, node);
        ++used_;
        return true;
    }
    // Range k touches r and takes it in, with every later range that r
    // reaches.  Its start can move down in place: the range before it ends
    // before r starts.  Its end moves once the later ranges are gone, so
    // that the search by ends stays true meanwhile.
    if (r.start < nodes_[k].range.start) nodes_[k].range.start = r.start;
    int64_t end = larger(nodes_[k].range.end, r.end);
    for (uint32_t next = first_reaching(nodes_[k].range.end + 1);
         next != NO_NODE && nodes_[next].range.start <= end;
         next = first_reaching(nodes_[k].range.end + 1)) {
        end = larger(end, nodes_[next].range.end);
        root_ = erase(root_, nodes_[next].range.start);
    }
    nodes_[k].range.end = end;
    return true;
}
