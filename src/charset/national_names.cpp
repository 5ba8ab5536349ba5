// national_names.cpp -- stored names at the edges: the conversion of names
// and comments for the console and the file system, and what counts as a
// character of the locale.
//
// The conversion walks the text one character at a time, reads each in the
// text's character set (a byte of the code page, a UTF-8 sequence, or a
// byte as the locale has it) and writes the form the use asks for (see
// charset.h).  A UTF-8 sequence is taken only when it is well formed: no
// overlong form, no surrogate, nothing above U+10FFFF; every other byte is
// a stray byte of its own, and so is a byte that the code page leaves
// undefined.

#include <cstring>

#include "charset/charset.h"
#include "charset/code_pages.h"
#include "platform/services.h"

namespace {

// ---- reading characters ----

constexpr unsigned char ESCAPE = 27;
constexpr unsigned char DELETE = 127;

// The length of the sequence a lead byte begins, 0 for a byte that begins
// none.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// One well-formed UTF-8 sequence at p (left bytes there): its length, with
// its character in point; 0 when p holds none.
size_t utf8_sequence(const unsigned char* p, size_t left, uint32_t& point) {
    // The smallest character of each length: a smaller one is an overlong form.
    static const uint32_t LOWEST[UTF8_BYTES_MAX + 1] = {0, 0, 0x80, 0x800, 0x10000};
    static const unsigned char LEAD_BITS[UTF8_BYTES_MAX + 1] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    const size_t length = sequence_length(p[0]);
    if (length == 0 || left < length) return 0;
    point = p[0] & LEAD_BITS[length];
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        point = (point << 6) | (p[i] & 0x3Fu);
    }
    if (point < LOWEST[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

// Whether the left bytes at p, fewer than the sequence their lead byte
// begins, are its start: more bytes could complete it.
bool starts_sequence(const unsigned char* p, size_t left) {
    const unsigned char lead = p[0];
    const size_t length = sequence_length(lead);
    if (length < 2 || left >= length) return false;
    for (size_t i = 1; i < left; ++i)
        if ((p[i] & 0xC0) != 0x80) return false;
    if (left >= 2) {
        // The second byte keeps the character in range: no overlong form,
        // no surrogate, nothing above U+10FFFF.
        const unsigned char second = p[1];
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return false;
    }
    return true;
}

size_t utf8_encode(uint32_t point, char (&out)[UTF8_BYTES_MAX]) {
    if (point < 0x80) {
        out[0] = static_cast<char>(point);
        return 1;
    }
    if (point < 0x800) {
        out[0] = static_cast<char>(0xC0 | (point >> 6));
        out[1] = static_cast<char>(0x80 | (point & 0x3F));
        return 2;
    }
    if (point < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (point >> 12));
        out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (point >> 18));
    out[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (point & 0x3F));
    return 4;
}

const CodePage& code_page_of(int number) {
    const CodePage* found = find_code_page(number);
    return found != nullptr ? *found : *find_code_page(DEFAULT_CODE_PAGE);
}

// The form being written, cut at a character when it would not fit.
class FormWriter {
public:
    FormWriter(char* out, size_t size) : out_(out), size_(size) { out_[0] = '\0'; }

    void put(const char* piece, size_t n) {
        if (full_ || used_ + n >= size_) {
            full_ = true;
            return;
        }
        std::memcpy(out_ + used_, piece, n);
        used_ += n;
        out_[used_] = '\0';
    }
    // n characters of one byte each, as many of them as fit: what putting
    // them one at a time would write.
    void put_bytes(const char* bytes, size_t n) {
        if (full_) return;
        const size_t room = size_ - 1 - used_;
        const size_t taken = n < room ? n : room;
        std::memcpy(out_ + used_, bytes, taken);
        used_ += taken;
        out_[used_] = '\0';
        if (taken < n) full_ = true;
    }
    // "^" and the character 64 places up: "^A" for 1, "^[" for the escape,
    // "^?" for DEL (64 places down, modulo 128).
    void put_caret(unsigned char c, const char* prefix = "") {
        char piece[5];
        const size_t p = std::strlen(prefix);
        std::memcpy(piece, prefix, p);
        piece[p] = '^';
        piece[p + 1] = static_cast<char>((c + 64) & 0x7F);
        put(piece, p + 2);
    }
    // A C1 control or a stray byte: "M-" and the form of its low seven bits.
    void put_meta(unsigned char c) {
        const unsigned char low = c & 0x7F;
        if (low < 0x20 || low == DELETE) {
            put_caret(low, "M-");
        } else {
            const char piece[3] = {'M', '-', static_cast<char>(low)};
            put(piece, 3);
        }
    }

private:
    char* out_;
    size_t size_;
    size_t used_ = 0;
    bool full_ = false;
};

// One character of a text in its character set: the stored bytes it takes,
// the character, and its bytes in the locale's set.  A byte of a text in
// UTF-8 that begins no character is a stray byte, taken alone.
struct Character {
    size_t taken;
    uint32_t point;
    char bytes[UTF8_BYTES_MAX];
    size_t count;
    bool stray;
};

Character read_character(const unsigned char* p, size_t left, NameCharset charset, const CodePage& code_page) {
    Character c{1, p[0], {static_cast<char>(p[0])}, 1, false};
    if (charset == NameCharset::CODE_PAGE) {
        if (c.point >= 0x80) c.point = code_page.unicode[c.point - 0x80];
        // A byte the code page leaves undefined stands for no character:
        // it is a stray byte, as in a text in UTF-8 -- itself on the file
        // system, its "M-" form on the console -- so that two names that
        // differ in it never become one.  (Itself, it begins no UTF-8
        // sequence with the bytes converted around it, which are ASCII or
        // begin sequences of their own.)
        if (c.point == CODE_PAGE_UNDEFINED) c.stray = true;
        else c.count = utf8_encode(c.point, c.bytes);
    } else if (charset == NameCharset::UTF8) {
        const size_t length = utf8_sequence(p, left, c.point);
        if (length == 0) {
            c.stray = true;
        } else {
            std::memcpy(c.bytes, p, length);
            c.taken = c.count = length;
        }
    }
    return c;
}

// The count of the bytes at p (left of them) that are printable ASCII,
// space to tilde: characters that are themselves in every character set a
// text is read in (the code pages keep ASCII below 0x80) and that no use
// shows differently.
size_t printable_ascii_run(const unsigned char* p, size_t left) {
    size_t n = 0;
    while (n < left && p[n] >= 0x20 && p[n] < DELETE) ++n;
    return n;
}

// Whether character point takes a shown form for use rather than its own
// bytes.
bool shown_differently(uint32_t point, NameUse use, bool utf8_locale) {
    if (use == NameUse::FILE_SYSTEM) return false;
    if (utf8_locale && point >= 0x80 && point <= 0x9F) return true;
    if (use == NameUse::COMMENT) return point == ESCAPE;
    return point < 0x20 || point == DELETE;
}

}  // namespace

const CodePage* find_code_page(int number) {
    for (size_t i = 0; i < CODE_PAGE_COUNT; ++i)
        if (CODE_PAGES[i].number == number) return &CODE_PAGES[i];
    return nullptr;
}

NameCharset name_charset(const NameOrigin& origin) {
    if (!services().national_locale().utf8) return NameCharset::AS_LOCALE;
    if (origin.unicode_path != nullptr || (origin.flags & FLAG_UTF8_NAME)) return NameCharset::UTF8;
    switch (origin.host) {
    case HOST_FAT: case HOST_HPFS: case HOST_NTFS: case HOST_VFAT: return NameCharset::CODE_PAGE;
    default: return NameCharset::UTF8;
    }
}

const char* national_name(const char* stored, const NameOrigin& origin, NameUse use, NationalName& out) {
    const NationalLocale locale = services().national_locale();
    const NameCharset charset = name_charset(origin);
    const char* text = charset == NameCharset::UTF8 && origin.unicode_path != nullptr ? origin.unicode_path : stored;
    const CodePage& code_page = code_page_of(locale.code_page);
    FormWriter form(out.text, sizeof out.text);

    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t left = std::strlen(text); left > 0;) {
        const size_t plain = printable_ascii_run(p, left);
        if (plain > 0) {
            form.put_bytes(reinterpret_cast<const char*>(p), plain);
            p += plain;
            left -= plain;
            continue;
        }
        const Character c = read_character(p, left, charset, code_page);
        if (c.stray) {
            // A stray byte goes to the file system as it is stored.
            if (use == NameUse::FILE_SYSTEM) form.put(c.bytes, c.count);
            else form.put_meta(p[0]);
        } else if (shown_differently(c.point, use, locale.utf8)) {
            if (c.point >= 0x80) form.put_meta(static_cast<unsigned char>(c.point));
            else form.put_caret(static_cast<unsigned char>(c.point));
        } else {
            form.put(c.bytes, c.count);
        }
        p += c.taken;
        left -= c.taken;
    }
    return out.text;
}

namespace {

// The bytes of the UTF-8 character at p, of the left bytes there: one for
// ASCII, and one for a byte that starts no whole sequence (it counts as a
// character of its own).
size_t utf8_character_bytes(const unsigned char* p, size_t left) {
    if (*p < 0x80) return 1;
    uint32_t point;
    const size_t length = utf8_sequence(p, left, point);
    return length == 0 ? 1 : length;
}

}  // namespace

size_t locale_prefix(const char* text, size_t bytes, size_t characters) {
    if (!services().national_locale().utf8) return bytes < characters ? bytes : characters;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    for (size_t n = 0; n < characters && at < bytes; ++n) at += utf8_character_bytes(p + at, bytes - at);
    return at;
}

size_t locale_characters(const char* text, size_t bytes) {
    if (!services().national_locale().utf8) return bytes;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    for (size_t at = 0; at < bytes; ++n) at += utf8_character_bytes(p + at, bytes - at);
    return n;
}

int console_width(const char* shown, int columns) {
    const size_t bytes = std::strlen(shown);
    size_t width = services().display_width(shown, bytes);
    if (width == Services::WIDTH_NOT_MEASURED) width = locale_characters(shown, bytes);
    return columns + static_cast<int>(bytes) - static_cast<int>(width);
}

bool code_page_form(const char* text, char* out, size_t size) {
    const size_t length = std::strlen(text);
    const NationalLocale locale = services().national_locale();
    if (!locale.utf8) {
        if (length >= size) return false;
        std::memcpy(out, text, length + 1);
        return true;
    }
    const CodePage& code_page = code_page_of(locale.code_page);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t used = 0;
    for (size_t at = 0; at < length;) {
        uint32_t point;
        const size_t taken = utf8_sequence(p + at, length - at, point);
        if (taken == 0 || used + 1 >= size) return false;
        int byte = point < 0x80 ? static_cast<int>(point) : -1;
        for (int i = 0; byte < 0 && i < CODE_PAGE_HIGH_BYTES; ++i)
            if (code_page.unicode[i] == point && point != CODE_PAGE_UNDEFINED) byte = 0x80 + i;
        if (byte < 0) return false;
        out[used++] = static_cast<char>(byte);
        at += taken;
    }
    out[used] = '\0';
    return true;
}

bool is_utf8(const char* text, size_t length, bool partial_end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t at = 0; at < length;) {
        uint32_t point;
        const size_t taken = utf8_sequence(p + at, length - at, point);
        if (taken == 0) return partial_end && length - at < UTF8_BYTES_MAX && starts_sequence(p + at, length - at);
        at += taken;
    }
    return true;
}
