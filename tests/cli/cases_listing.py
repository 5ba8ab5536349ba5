"""The short (-l) and verbose (-v) member listings: header, member lines,
totals, member comments, the extended-attribute line, and what shows in the
columns (dates, methods, ratios, names with control characters, lower-cased
names, volume labels)."""

from run_cli import (Case, fmt, archive_line, sample_archive, BINARY_ADVICE, MISSING_END_NOTE,
                     A_TXT, B_TXT)
import zipwriter
from zipwriter import Archive, Member, dos_date, dos_time, os2_ea_block, extra_block

SHORT_HEADER = b" Length    Date    Time    Name\n ------    ----    ----    ----\n"
VERBOSE_HEADER = (b" Length  Method   Size  Ratio   Date    Time   CRC-32     Name\n"
                  b" ------  ------   ----  -----   ----    ----   ------     ----\n")
# The headers with the case-conversion note of -L.
SHORT_HEADER_LOWERCASE = (b" Length    Date    Time    Name (\"^\" ==> case\n"
                          b" ------    ----    ----    ----   conversion)\n")
VERBOSE_HEADER_LOWERCASE = (b" Length  Method   Size  Ratio   Date    Time   CRC-32     Name (\"^\" ==> case\n"
                            b" ------  ------   ----  -----   ----    ----   ------     ----   conversion)\n")

METHOD_NAMES = ["Stored", "Shrunk", "Reduce1", "Reduce2", "Reduce3", "Reduce4", "Implode", "Token"]
MASK32 = 0xFFFFFFFF


def permille_ratio(size, packed):
    """Compression ratio in tenths of a percent, in 32-bit unsigned steps,
    the low 16 bits taken as signed."""
    size &= MASK32
    packed &= MASK32
    if size == 0:
        return 0
    if size <= 2000000:
        grew = packed > size
        diff = (packed - size) if grew else (size - packed)
        q = (((diff * 1000) & MASK32) + size // 2) & MASK32
        q //= size
    else:
        t = size // 1000
        grew = packed > size
        diff = (packed - size) if grew else (size - packed)
        q = ((diff + t // 2) & MASK32) // t
    if grew:
        q = -q
    q &= 0xFFFF
    return q - 0x10000 if q & 0x8000 else q


def permille_ratio64(size, packed):
    """The same for sizes and sums beyond 32 bits: 64-bit steps, held to
    the 16-bit range."""
    if size <= MASK32 and packed <= MASK32:
        return permille_ratio(size, packed)
    t = size // 1000
    grew = packed > size
    diff = (packed - size) if grew else (size - packed)
    q = (diff + t // 2) // t if t else 1 << 64
    return max(-q, -32768) if grew else min(q, 32767)


def ratio_text(size, packed):
    r = permille_ratio64(size, packed)
    if r < 0:
        return fmt("%c%d%%", "-", (5 - r) // 10)
    return fmt("%c%d%%", " ", (r + 5) // 10)


# The names of the later methods in the Method column.
LATER_METHOD_NAMES = {9: "Def64", 12: "BZip2", 14: "LZMA", 20: "Zstd", 93: "Zstd", 95: "XZ"}


def method_text(m):
    method = m.central.get("method", m.method)
    if method < 8:
        return METHOD_NAMES[method]
    if method == 8:
        return "Defl:" + "NXFS"[(m.flags >> 1) & 3]
    return LATER_METHOD_NAMES.get(method, "Unk:%03d" % method)


def sizes(m):
    usize = len(m.data) if m.uncompressed_size is None else m.uncompressed_size
    csize = len(m.stored_data()) if m.compressed_size is None else m.compressed_size
    if m.flags & zipwriter.FLAG_ENCRYPTED:
        csize = (csize - 12) & MASK32
    return usize, csize


def date_time(m):
    d, t = m.mod_date, m.mod_time
    return (((d >> 5) & 0xF), d & 0x1F, ((d >> 9) + 80) % 100, t >> 11, (t >> 5) & 0x3F)


def size_widths(members, with_totals=True):
    """The widths of the size columns: 7, or, where a size (or a sum of
    them) is beyond 32 bits, the width of the widest."""
    usizes = [sizes(m)[0] for m in members]
    csizes = [sizes(m)[1] for m in members]
    widest_u = max(usizes + ([sum(usizes)] if with_totals else []), default=0)
    widest_c = max(csizes + ([sum(csizes)] if with_totals else []), default=0)
    if widest_u <= MASK32 and widest_c <= MASK32:
        return 7, 7
    return max(7, len(str(widest_u))), max(7, len(str(widest_c)))


CLASSIC = (7, 7)


def short_line(m, name=None, marker=" ", widths=CLASSIC):
    usize, _ = sizes(m)
    return (fmt("%*lu  %02u-%02u-%02u  %02u:%02u  %c", widths[0], usize, *date_time(m), marker)
            + (m.name_bytes() if name is None else name) + b"\n")


def verbose_line(m, name=None, marker=" ", widths=CLASSIC):
    usize, csize = sizes(m)
    crc = zipwriter.crc32(m.data) if m.crc is None else m.crc
    return (fmt("%*lu  %-7s%*lu %4s  %02u-%02u-%02u  %02u:%02u  %08lx  %c", widths[0], usize, method_text(m),
                widths[1], csize, ratio_text(usize, csize), *date_time(m), crc, marker)
            + (m.name_bytes() if name is None else name) + b"\n")


def short_totals(members, widths=CLASSIC):
    total = sum(sizes(m)[0] for m in members)
    return fmt("%*s ------                    -------\n%*lu                    %-7u\n",
               widths[0] - 7, "", widths[0], total, len(members))


def verbose_totals(members, widths=CLASSIC):
    usum = sum(sizes(m)[0] for m in members)
    csum = sum(sizes(m)[1] for m in members)
    return fmt("%*s ------          %*s------  ---                              -------\n"
               "%*lu         %*lu %4s                              %-7u\n",
               widths[0] - 7, "", widths[1] - 7, "", widths[0], usum, widths[1], csum, ratio_text(usum, csum),
               len(members))


def short_header(widths=CLASSIC):
    return b"".join(b" " * (widths[0] - 7) + line + b"\n" for line in SHORT_HEADER.split(b"\n")[:2])


def verbose_header(widths=CLASSIC):
    pad_u, pad_c = b" " * (widths[0] - 7), b" " * (widths[1] - 7)
    return (pad_u + b" Length  Method " + pad_c + b"  Size  Ratio   Date    Time   CRC-32     Name\n"
            + pad_u + b" ------  ------ " + pad_c + b"  ----  -----   ----    ----   ------     ----\n")


def short_listing(archive, members, **kw):
    widths = size_widths(members)
    return (archive_line(archive) + short_header(widths) + b"".join(short_line(m, widths=widths) for m in members)
            + short_totals(members, widths))


def verbose_listing(archive, members):
    widths = size_widths(members)
    return (archive_line(archive) + verbose_header(widths)
            + b"".join(verbose_line(m, widths=widths) for m in members) + verbose_totals(members, widths))


SAMPLE_MEMBERS = sample_archive().members
SAMPLE = {"a.zip": sample_archive()}

DATED = [
    Member("leap.txt", b"29 February 2024\n", mod_date=dos_date(2024, 2, 29),
           mod_time=dos_time(10, 5, 59)),
    Member("zero.txt", b"no date\n", mod_date=0, mod_time=0),
    Member("first.txt", b"1 January 1980\n", mod_date=dos_date(1980, 1, 1),
           mod_time=dos_time(23, 59, 58)),
    Member("y2k.txt", b"1 January 2000\n", mod_date=dos_date(2000, 1, 1), mod_time=dos_time(0, 0, 0)),
]

# Every method column text; the listing decodes nothing, so any data do.
METHODS = ([Member("m%d" % n, b"y" * 20, method=n, raw=b"\0" * 10) for n in range(1, 8)]
           + [Member("d%d" % f, b"x" * 100, method=8, flags=f, raw=b"\0" * 50)
              for f in (0, 2, 4, 6)]
           + [Member("m%d" % n, b"y" * 20, method=n, raw=b"\0" * 10) for n in sorted(LATER_METHOD_NAMES)]
           + [Member("unknown", b"y" * 20, method=97, raw=b"\0" * 10)])

# Ratio texts: 995 of 1000 shows ' 1%', 1200 of 1000 '-20%', nothing of
# 1000 '100%', empty ' 0%', and sizes above 2,000,000 take the other formula.
RATIOS = [
    Member("shrank-a-little", b"r" * 1000, method=8, raw=b"\0" * 995),
    Member("grew", b"g" * 1000, method=8, raw=b"\0" * 1200),
    Member("all-gone", b"a" * 1000, method=8, raw=b""),
    Member("empty", b""),
    Member("big", b"", method=8, raw=b"", uncompressed_size=3000000, compressed_size=1000000,
           crc=0x01020304),
]

ENCRYPTED = Member("secret", b"s" * 300, method=8, raw=b"\0" * 112, flags=1)

NAMES = [Member(b"a\x01b\tc", b"1"), Member(b"caf\xe9 \x7f", b"2")]

LOWERCASE = [
    Member("README.TXT", b"fat\n", host_made_by=zipwriter.HOST_FAT),
    Member("README", b"unix\n", host_made_by=zipwriter.HOST_UNIX),
    Member("DISK1234.567", b"", host_made_by=zipwriter.HOST_FAT, external_attributes=0x08),
    Member("Mixed.Vms", b"vms\n", host_made_by=zipwriter.HOST_VMS),
]

LABELS = [
    Member("DISK1234.567", b"", host_made_by=zipwriter.HOST_FAT, external_attributes=0x08),
    Member("DISK", b"", host_made_by=zipwriter.HOST_HPFS, external_attributes=0x28),
    Member("UNIX1234.567", b"", host_made_by=zipwriter.HOST_UNIX, external_attributes=0x08),
]

EA_ONE = [Member("ea.txt", b"has EAs\n", extra=os2_ea_block(b"x" * 10, uncompressed_size=4000))]
EA_TWO = [
    Member("ea1", b"1", extra=os2_ea_block(b"", uncompressed_size=4000)),
    Member("plain", b"2"),
    Member("ea2", b"3", extra=os2_ea_block(b"", uncompressed_size=1000)),
    # Only the first block of an extra field counts.
    Member("second", b"4", extra=extra_block(0x5455, b"12345") + os2_ea_block(b"", uncompressed_size=9999)),
]

COMMENTED = [Member("a.txt", A_TXT, comment=b"first \x1bcomment\r\n"),
             Member("b.txt", b"bee\n")]

LONG_NAME = "n" * 300

CASES = [
    Case("short_listing_of_two_members", ["dexar", "-l", "a.zip"], fixtures=SAMPLE,
         stdout=short_listing("a.zip", SAMPLE_MEMBERS), status=0),
    Case("verbose_listing_of_two_members", ["dexar", "-v", "a.zip"], fixtures=SAMPLE,
         stdout=verbose_listing("a.zip", SAMPLE_MEMBERS), status=0),
    Case("v_after_l_is_verbose", ["dexar", "-lv", "a.zip"], fixtures=SAMPLE,
         stdout=verbose_listing("a.zip", SAMPLE_MEMBERS), status=0),
    Case("l_after_v_is_verbose", ["dexar", "-vl", "a.zip"], fixtures=SAMPLE,
         stdout=verbose_listing("a.zip", SAMPLE_MEMBERS), status=0),
    Case("short_listing_spot_check", ["dexar", "-l", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", A_TXT)])},
         stdout=b"Archive:  a.zip\n" + SHORT_HEADER
                + b"     24  08-28-94  12:34   a.txt\n"
                  b" ------                    -------\n"
                  b"     24                    1      \n", status=0),
    Case("verbose_listing_spot_check", ["dexar", "-v", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", A_TXT)])},
         stdout=b"Archive:  a.zip\n" + VERBOSE_HEADER
                + fmt("     24  Stored      24   0%%  08-28-94  12:34  %08lx   a.txt\n",
                      zipwriter.crc32(A_TXT))
                + b" ------          ------  ---                              -------\n"
                  b"     24              24   0%                              1      \n", status=0),
    Case("listing_selects_by_pattern", ["dexar", "-l", "a.zip", "b*"], fixtures=SAMPLE,
         stdout=short_listing("a.zip", SAMPLE_MEMBERS[1:]), status=0),
    Case("listing_exclude_pattern", ["dexar", "-l", "a.zip", "-x", "b*"], fixtures=SAMPLE,
         stdout=short_listing("a.zip", SAMPLE_MEMBERS[:1]), status=0),
    Case("listing_pattern_matching_nothing", ["dexar", "-l", "a.zip", "zzz"], fixtures=SAMPLE,
         stdout=short_listing("a.zip", []), status=11),
    Case("listing_dates_and_times", ["dexar", "-l", "d.zip"], fixtures={"d.zip": Archive(DATED)},
         stdout=short_listing("d.zip", DATED), status=0),
    Case("listing_dates_spot_check", ["dexar", "-lqq", "d.zip"], fixtures={"d.zip": Archive(DATED)},
         stdout=b"     17  02-29-24  10:05   leap.txt\n"
                b"      8  00-00-80  00:00   zero.txt\n"
                b"     15  01-01-80  23:59   first.txt\n"
                b"     15  01-01-00  00:00   y2k.txt\n", status=0),
    Case("verbose_method_names", ["dexar", "-v", "m.zip"], fixtures={"m.zip": Archive(METHODS)},
         stdout=verbose_listing("m.zip", METHODS), status=0),
    Case("verbose_method_column_spot_check", ["dexar", "-vqq", "m.zip", "m1", "m6", "m7", "d?", "m9?", "unknown"],
         fixtures={"m.zip": Archive(METHODS)},
         stdout=fmt("     20  Shrunk      10  50%%  08-28-94  12:34  %08lx   m1\n"
                    "     20  Implode     10  50%%  08-28-94  12:34  %08lx   m6\n"
                    "     20  Token       10  50%%  08-28-94  12:34  %08lx   m7\n"
                    "    100  Defl:N      50  50%%  08-28-94  12:34  %08lx   d0\n"
                    "    100  Defl:X      50  50%%  08-28-94  12:34  %08lx   d2\n"
                    "    100  Defl:F      50  50%%  08-28-94  12:34  %08lx   d4\n"
                    "    100  Defl:S      50  50%%  08-28-94  12:34  %08lx   d6\n"
                    "     20  Zstd        10  50%%  08-28-94  12:34  %08lx   m93\n"
                    "     20  XZ          10  50%%  08-28-94  12:34  %08lx   m95\n"
                    "     20  Unk:097     10  50%%  08-28-94  12:34  %08lx   unknown\n",
                    *[zipwriter.crc32(b"y" * 20)] * 3, *[zipwriter.crc32(b"x" * 100)] * 4,
                    *[zipwriter.crc32(b"y" * 20)] * 3), status=0),
    Case("verbose_ratios", ["dexar", "-v", "r.zip"], fixtures={"r.zip": Archive(RATIOS)},
         stdout=verbose_listing("r.zip", RATIOS), status=0),
    Case("verbose_ratio_column_spot_check", ["dexar", "-vqq", "r.zip"], fixtures={"r.zip": Archive(RATIOS)},
         stdout=fmt("   1000  Defl:N     995   1%%  08-28-94  12:34  %08lx   shrank-a-little\n"
                    "   1000  Defl:N    1200 -20%%  08-28-94  12:34  %08lx   grew\n"
                    "   1000  Defl:N       0  100%%  08-28-94  12:34  %08lx   all-gone\n"
                    "      0  Stored       0   0%%  08-28-94  12:34  00000000   empty\n"
                    "3000000  Defl:N 1000000  67%%  08-28-94  12:34  01020304   big\n",
                    zipwriter.crc32(b"r" * 1000), zipwriter.crc32(b"g" * 1000),
                    zipwriter.crc32(b"a" * 1000)), status=0),
    Case("verbose_encrypted_size_excludes_header", ["dexar", "-v", "s.zip"],
         fixtures={"s.zip": Archive([ENCRYPTED])},
         stdout=archive_line("s.zip") + VERBOSE_HEADER
                + fmt("    300  Defl:N     100  67%%  08-28-94  12:34  %08lx   secret\n",
                      zipwriter.crc32(b"s" * 300))
                + b" ------          ------  ---                              -------\n"
                  b"    300             100  67%                              1      \n", status=0),
    Case("names_show_control_characters_in_caret_form", ["dexar", "-l", "n.zip"],
         fixtures={"n.zip": Archive(NAMES)},
         stdout=archive_line("n.zip") + SHORT_HEADER + short_line(NAMES[0], name=b"a^Ab^Ic")
                + short_line(NAMES[1], name=b"caf\xe9 ^?") + short_totals(NAMES), status=0),
    Case("L_lowercases_names_of_single_case_hosts", ["dexar", "-lL", "l.zip"],
         fixtures={"l.zip": Archive(LOWERCASE)},
         stdout=archive_line("l.zip") + SHORT_HEADER_LOWERCASE
                + short_line(LOWERCASE[0], name=b"readme.txt", marker="^")
                + short_line(LOWERCASE[1])
                + short_line(LOWERCASE[2], name=b"DISK1234567")
                + short_line(LOWERCASE[3], name=b"mixed.vms", marker="^")
                + short_totals(LOWERCASE), status=0),
    Case("verbose_L_header_carries_the_case_note", ["dexar", "-vL", "l.zip", "readme.txt"],
         fixtures={"l.zip": Archive(LOWERCASE)},
         stdout=archive_line("l.zip") + VERBOSE_HEADER_LOWERCASE
                + verbose_line(LOWERCASE[0], name=b"readme.txt", marker="^") + verbose_totals(LOWERCASE[:1]),
         status=0),
    Case("U_after_L_keeps_names", ["dexar", "-lLU", "l.zip"], fixtures={"l.zip": Archive(LOWERCASE)},
         stdout=archive_line("l.zip") + SHORT_HEADER + short_line(LOWERCASE[0])
                + short_line(LOWERCASE[1]) + short_line(LOWERCASE[2], name=b"DISK1234567")
                + short_line(LOWERCASE[3]) + short_totals(LOWERCASE), status=0),
    Case("volume_label_loses_its_dot", ["dexar", "-l", "v.zip"], fixtures={"v.zip": Archive(LABELS)},
         stdout=archive_line("v.zip") + SHORT_HEADER + short_line(LABELS[0], name=b"DISK1234567")
                + short_line(LABELS[1]) + short_line(LABELS[2]) + short_totals(LABELS), status=0),
    Case("extended_attributes_of_one_member", ["dexar", "-l", "e.zip"], fixtures={"e.zip": Archive(EA_ONE)},
         stdout=short_listing("e.zip", EA_ONE) + b"\n1 file has 4000 bytes of EA's attached.\n", status=0),
    Case("extended_attributes_of_several_members", ["dexar", "-l", "e.zip"],
         fixtures={"e.zip": Archive(EA_TWO)},
         stdout=short_listing("e.zip", EA_TWO)
                + b"\n2 files have a total of 5000 bytes of EA's attached.\n", status=0),
    Case("member_comments_follow_their_lines", ["dexar", "-l", "c.zip"],
         fixtures={"c.zip": Archive(COMMENTED)},
         stdout=archive_line("c.zip") + SHORT_HEADER + short_line(COMMENTED[0])
                + b"first ^[comment\n\n" + short_line(COMMENTED[1]) + short_totals(COMMENTED), status=0),
    Case("quiet_listing_hides_comments", ["dexar", "-lq", "c.zip"],
         fixtures={"c.zip": Archive(COMMENTED, comment=b"archive comment")},
         stdout=SHORT_HEADER + short_line(COMMENTED[0]) + short_line(COMMENTED[1])
                + short_totals(COMMENTED), status=0),
    Case("quieter_listing_has_only_member_lines", ["dexar", "-lqq", "c.zip"],
         fixtures={"c.zip": Archive(COMMENTED)}, stdout=short_line(COMMENTED[0]) + short_line(COMMENTED[1]),
         status=0),
    Case("archive_comment_comes_before_listing", ["dexar", "-l", "a.zip"],
         fixtures={"a.zip": sample_archive(comment=b"the comment\r\n")},
         stdout=archive_line("a.zip") + b"the comment\n\n"
                + short_listing("a.zip", SAMPLE_MEMBERS)[len(archive_line("a.zip")):], status=0),
    Case("listing_behind_stub", ["dexar", "-l", "a.zip"],
         fixtures={"a.zip": sample_archive(prefix=b"\0" * 3000)},
         stdout=short_listing("a.zip", SAMPLE_MEMBERS),
         stderr=b"warning [a.zip]:  extra 3000 bytes at beginning or within zipfile\n"
                b"  (attempting to process anyway)\n", status=1),
    Case("listing_fewer_entries_than_directory_holds", ["dexar", "-l", "a.zip"],
         fixtures={"a.zip": sample_archive(end={"entries_total": 1})},
         stdout=short_listing("a.zip", SAMPLE_MEMBERS[:1]), stderr=MISSING_END_NOTE, status=1),
    Case("listing_wrong_central_signature", ["dexar", "-l", "a.zip"],
         fixtures={"a.zip": Archive([Member("a.txt", A_TXT),
                                     Member("b.txt", B_TXT, method=8, central={"signature": b"PK\1\3"})])},
         stdout=archive_line("a.zip") + SHORT_HEADER + short_line(SAMPLE_MEMBERS[0]),
         stderr=b"error:  expected central file header signature not found (file #1).\n"
                + BINARY_ADVICE, status=3),
    Case("listing_name_over_260_bytes_is_cut", ["dexar", "-l", "n.zip"],
         fixtures={"n.zip": Archive([Member(LONG_NAME, b"x")])},
         stdout=archive_line("n.zip") + SHORT_HEADER
                + short_line(Member(LONG_NAME, b"x"), name=LONG_NAME[:260].encode())
                + short_totals([Member(LONG_NAME, b"x")]),
         stderr=b"warning:  filename too long--truncating.\n[ " + LONG_NAME[:260].encode() + b" ]\n",
         status=1),
]
