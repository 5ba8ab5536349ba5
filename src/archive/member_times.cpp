// member_times.cpp -- the time a member's file is given: the times its
// extra fields record in UTC, or the MS-DOS local time of its headers.
//
// Two extra-field blocks carry a modification time that is the same
// everywhere, independent of the time zone the archive was made in:
//
//   extended timestamp (ID 0x5455, "UT")
//       flags (1): bit 0 the modification time follows, bits 1 and 2 the
//       access and creation times; then the times announced, each a signed
//       4-byte count of seconds since 1970-01-01 00:00:00 UTC.  A central
//       header's block holds the modification time only.
//   NTFS (ID 0x000a)
//       4 reserved bytes, then attributes of a 2-byte tag and a 2-byte
//       size; tag 1 holds the modification, access and creation times,
//       each a 64-bit count of 100 ns intervals since 1601-01-01 UTC.
//
// A member's time is the first of: the extended timestamp's modification
// time (of the local header, else of the central one), the NTFS block's
// (likewise), the DOS date and time of the local header -- or of the
// central header where the local date is 0, as a streaming writer that
// knew no time leaves it.  The DOS form is a local time of the machine that
// reads it; the services turn it into a time in that machine's time zone.

#include "archive/archive.h"

bool timestamp_block_time(const unsigned char* data, uint16_t size, int64_t& seconds) {
    constexpr uint16_t FLAGS_AND_TIME = TIMESTAMP_MODIFICATION - TIMESTAMP_FLAGS + 4;
    if (size < FLAGS_AND_TIME || (data[0] & TIMESTAMP_HAS_MODIFICATION) == 0) return false;
    seconds = static_cast<int32_t>(get_le32(data + (TIMESTAMP_MODIFICATION - TIMESTAMP_FLAGS)));
    return true;
}

bool ntfs_block_time(const unsigned char* data, uint16_t size, int64_t& seconds, uint32_t& nanoseconds) {
    for (uint32_t at = NTFS_ATTRIBUTES - EXTRA_BLOCK_HEADER_BYTES; at + NTFS_ATTRIBUTE_HEADER_BYTES <= size;) {
        const uint16_t tag = get_le16(data + at);
        const uint16_t tag_size = get_le16(data + at + 2);
        const uint32_t times = at + NTFS_ATTRIBUTE_HEADER_BYTES;
        if (times + tag_size > size) return false;
        if (tag == NTFS_TAG_TIMES) {
            if (tag_size < NTFS_TIMES_BYTES) return false;
            const uint64_t ticks = get_le64(data + times);
            // A time of 0 is the writer's "none".
            if (ticks == 0) return false;
            seconds = static_cast<int64_t>(ticks / NTFS_TICKS_PER_SECOND) - NTFS_SECONDS_TO_1970;
            nanoseconds = static_cast<uint32_t>(ticks % NTFS_TICKS_PER_SECOND) * 100u;
            return true;
        }
        at = times + tag_size;
    }
    return false;
}

RecordedTimes recorded_times(const unsigned char* field, uint16_t length) {
    RecordedTimes r{};
    uint16_t size;
    if (const unsigned char* data = find_extra_block(field, length, EXTRA_ID_EXTENDED_TIMESTAMP, size))
        r.has_timestamp = timestamp_block_time(data, size, r.timestamp);
    if (const unsigned char* data = find_extra_block(field, length, EXTRA_ID_NTFS, size))
        r.has_ntfs = ntfs_block_time(data, size, r.ntfs_seconds, r.ntfs_nanoseconds);
    return r;
}

FileTime member_file_time(const RecordedTimes& local, const RecordedTimes& central, uint16_t local_date,
                          uint16_t local_time, uint16_t central_date, uint16_t central_time) {
    FileTime t{};
    if (local.has_timestamp || central.has_timestamp) {
        t = exact_file_time(local.has_timestamp ? local.timestamp : central.timestamp, 0);
    } else if (local.has_ntfs || central.has_ntfs) {
        const RecordedTimes& r = local.has_ntfs ? local : central;
        t = exact_file_time(r.ntfs_seconds, r.ntfs_nanoseconds);
    } else {
        const bool local_dated = local_date != 0;
        t.date = local_dated ? local_date : central_date;
        t.time = local_dated ? local_time : central_time;
    }
    return t;
}
