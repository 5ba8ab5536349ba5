// covered_ranges.cpp -- the bytes of the archive that the members decoded
// so far in a pass lie in, kept as a sorted list of separate ranges.
//
// The ranges are disjoint and never touch: a range added next to or across
// others is joined with them.  Their ends are then sorted as their starts
// are, so one binary search over the ends finds the first range that can
// meet a given one.  The list is a block of the heap that doubles when the
// separate runs outgrow it, up to COVERED_RANGES_MAX ranges (512 KiB); from
// there on a new separate range joins its nearer neighbour, gap and all,
// which keeps the memory bounded on any archive and loses precision only
// inside such gaps.  A member visited in file order is always placed after
// every range, so its gap holds only bytes that belong to no member (or to
// members passed over); only an archive whose members come in a scattered
// order, with more runs of them decoded at once than the list holds, can
// see a member inside a joined gap refused.

#include <cstring>
#include <utility>

#include "extract/extract.h"

namespace {

constexpr size_t FIRST_RANGES = 16;

}  // namespace

bool CoveredRanges::prepare() {
    used_ = 0;
    return ranges_.obtain(FIRST_RANGES);
}

// The first range whose end is at position or beyond: the first that can
// touch or overlap a range starting at position.
size_t CoveredRanges::first_ending_at_or_after(int64_t position) const {
    size_t low = 0, high = used_;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (ranges_[middle].end < position) low = middle + 1;
        else high = middle;
    }
    return low;
}

bool CoveredRanges::overlaps(ByteRange r) const {
    if (r.start >= r.end) return false;
    const size_t i = first_ending_at_or_after(r.start);
    // A range that ends exactly at r.start only touches it.
    size_t k = i;
    if (k < used_ && ranges_[k].end == r.start) ++k;
    return k < used_ && ranges_[k].start < r.end;
}

bool CoveredRanges::grow() {
    const size_t capacity = ranges_.count();
    if (capacity >= COVERED_RANGES_MAX) return false;
    const size_t doubled = capacity == 0 ? FIRST_RANGES : capacity * 2;
    const size_t larger = doubled < COVERED_RANGES_MAX ? doubled : COVERED_RANGES_MAX;
    HeapBlock<ByteRange> bigger;
    if (!bigger.obtain(larger)) return false;
    if (used_ > 0) std::memcpy(bigger.get(), ranges_.get(), used_ * sizeof(ByteRange));
    ranges_ = std::move(bigger);
    return true;
}

void CoveredRanges::cover(ByteRange r) {
    if (r.start >= r.end) return;
    const size_t i = first_ending_at_or_after(r.start);
    // The ranges from i up to j touch or overlap r: they and r become one.
    size_t j = i;
    while (j < used_ && ranges_[j].start <= r.end) ++j;
    if (j > i) {
        if (ranges_[i].start < r.start) r.start = ranges_[i].start;
        if (ranges_[j - 1].end > r.end) r.end = ranges_[j - 1].end;
        ranges_[i] = r;
        std::memmove(&ranges_[i + 1], &ranges_[j], (used_ - j) * sizeof(ByteRange));
        used_ -= j - i - 1;
        return;
    }
    if (used_ == ranges_.count() && !grow()) {
        // No room for another separate range: r joins the nearer of its
        // neighbours, the gap between them with it (a member visited in
        // file order leaves behind it only bytes of no member).  Without
        // even the first block (prepare failed, which ends the pass)
        // nothing can be kept.
        if (used_ == 0) return;
        const bool has_left = i > 0, has_right = i < used_;
        if (has_right && (!has_left || ranges_[i].start - r.end < r.start - ranges_[i - 1].end))
            ranges_[i].start = r.start;
        else
            ranges_[i - 1].end = r.end;
        return;
    }
    std::memmove(&ranges_[i + 1], &ranges_[i], (used_ - i) * sizeof(ByteRange));
    ranges_[i] = r;
    ++used_;
}
