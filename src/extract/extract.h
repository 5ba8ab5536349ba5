// extract.h -- the extraction engine: the pass over the central directory,
// member decoding and verification, the output sink, the overwrite decision,
// the unpacking of extended-attribute extra fields, the mapping of member
// names to paths with the creation of their directories, and the finishing
// of extracted files (times, attributes, extended attributes).
#pragma once

#include <cstdint>
#include <utility>

#include "archive/archive.h"
#include "charset/charset.h"
#include "codecs/codecs.h"
#include "crypt/crypt.h"
#include "platform/services.h"

constexpr uint32_t OUT_BUFFER_SIZE = 65409;   // 65408 used, plus a NUL
constexpr uint32_t OUT_BUFFER_USED = 65408;
constexpr int MEMBER_BLOCK_SIZE = 64;

struct LinkText;
struct ExtractionPass;
class MemberOrder;

// The output sink's state: where the member goes, its running CRC and the
// line-end conversion.  A member's file is made without a name in its
// directory (create_output) and takes its name once its data are written
// (finish_output), or is given up (discard_output): the file is pending
// from the one to the other (see create_member_file in platform/services.h).
// Whether it has no name or a temporary one is the services' to know.
struct OutputState {
    int out_fd = -1;             // descriptor of the member's file or of stdout; -1 none
    bool file_pending;
    unsigned created_permissions;   // the bits the file was created with
    uint32_t crc_register;       // running CRC, without the final complement
    HeapBlock<unsigned char> out_buffer;    // OUT_BUFFER_SIZE bytes, for the run
    HeapBlock<unsigned char> out_buffer2;   // second conversion target, on first need
    bool last_was_cr;
    bool new_member_output;
    int16_t disk_full_state;     // 0 fine, 1 write failed and go on, 2 stop
    uint32_t out_count;          // bytes in the output window (stored copy)
    unsigned char* out_ptr;
    // Where a symbolic link's member keeps its text as it is decoded (see
    // symbolic_links.cpp); null for every other member.
    LinkText* link_text;
    // The decoders of the run and the window they share (output_window, in
    // which out_ptr and out_count stage the stored copy): obtained cleared
    // by the first pass and kept, so that each member finds the window as
    // the member before it left it.
    HeapBlock<DecodingContext> decoding;

    void reset();
};

// The 9-byte line buffer that receives a yes/no answer; each question has
// its own, as only the answer to that question is looked at.
using AnswerBuffer = char[9];
// Reads one answer line (at most 8 characters) from standard input into
// answer_buf; the rest of a longer line is read and dropped.  Returns false
// at the end of input (answer_buf is then empty).
[[nodiscard]] bool read_answer_line(AnswerBuffer& answer_buf);

// ---- the bytes of the archive already decoded (covered_ranges.cpp) ----
//
// Every member decoded in a pass covers the bytes from its local header to
// the end of its data (and data descriptor).  A member whose bytes overlap
// those covered is not decoded: the members of a well-formed archive never
// share a byte, while an archive whose members quote each other's headers
// inside their data, or whose entries point at one member, makes a few
// kilobytes expand without end (a "zip bomb").

// The file positions from start up to, not including, end.
struct ByteRange {
    int64_t start, end;
};

// The covered bytes as a set of separate ranges, kept exactly: a range that
// touches or overlaps others is joined with them, so that the members of
// an archive laid out one after the other, as writers lay them out, make
// one range however many there are, while members decoded in a scattered
// order keep one range per separate run, as many as there are.  The ranges
// sit in a balanced search tree, so that a check or an addition costs a
// few steps down it whatever the order; its nodes come from one block of
// the heap that doubles as the runs need it, and a node freed by a join is
// taken again by the next new run.
class CoveredRanges {
public:
    // Starts empty, with room for the first ranges: false when the heap has
    // none.
    [[nodiscard]] bool prepare();
    // True when r shares a byte with the covered ranges.
    [[nodiscard]] bool overlaps(ByteRange r) const;
    // Adds r to the covered bytes.  False when r is a separate run and the
    // heap has no room for another (the covered bytes are then unchanged).
    [[nodiscard]] bool cover(ByteRange r);
    // The number of separate ranges held.
    size_t count() const { return used_; }

private:
    // One separate range and its subtrees, by index into the node block.
    struct RangeNode {
        ByteRange range;
        uint32_t left, right;
        int32_t height;   // of the subtree, a leaf is 1
    };
    static constexpr uint32_t NO_NODE = 0xFFFFFFFF;

    uint32_t first_reaching(int64_t position) const;
    uint32_t new_node(ByteRange r);
    int32_t height(uint32_t i) const;
    uint32_t rotate(uint32_t i, bool to_the_left);
    uint32_t rebalance(uint32_t i);
    uint32_t insert(uint32_t i, uint32_t node);
    uint32_t detach_first(uint32_t i, uint32_t& first);
    uint32_t erase(uint32_t i, int64_t start);

    HeapBlock<RangeNode> nodes_;
    uint32_t nodes_taken_ = 0;    // the block's nodes in use or on the free list
    uint32_t free_ = NO_NODE;     // nodes freed by joins, linked through left
    uint32_t root_ = NO_NODE;
    size_t used_ = 0;
};

// The name a member's central entry gives, as read (see keep_central_name):
// the text and the length of the name field.
struct CentralName {
    char text[NAME_BUFFER_SIZE];
    uint16_t length;
};

// What the user's answers change for the rest of a run.  The record starts
// as the command line says (-n, -o: Options) and the replace question
// changes it: "A" replaces from then on, "N" never does and asks no more.
// It outlives each archive's pass, so that an answer holds for the
// archives that follow; a run owns it and hands it to each pass.
struct RunAnswers {
    int16_t never_overwrite;
    int16_t replace_all;
    int16_t answer_yes;

    // The answers the command line gives before any question is asked.
    static RunAnswers of_command_line(const Options& o) { return {o.never_overwrite, o.replace_all, o.answer_yes}; }
};

// State of one extraction pass.  The walk of the directory and the
// selection of members are the pass's own (a CentralCursor and a
// MemberSelector, for its duration).
struct PassState {
    MemberInfo member_block[MEMBER_BLOCK_SIZE];
    // The Unicode path each member's central entry carried (see
    // adopt_unicode_path).
    UnicodeName central_unicode[MEMBER_BLOCK_SIZE];
    // The name of each member's central entry, which it is extracted under.
    CentralName central_names[MEMBER_BLOCK_SIZE];
    // The member numbers and skip counts are wider than the record's 16
    // bits, so that directories of more than 32767 entries are counted
    // correctly: a wrapped count would report skipped members as tested and
    // a warning as success.  They are 64-bit, as the count of entries a
    // zip64 end record gives is.
    int64_t block_number;
    int64_t member_number;
    int64_t skipped_unsupported;
    int64_t skipped_password;
    int64_t skipped_overlapping;   // not decoded: their bytes overlap others'
    // Skipped once selected, when their data showed what they need (a
    // dictionary too large); counted in skipped_unsupported too.
    int64_t skipped_after_selection;
    int64_t saved_correction;
    CoveredRanges covered;         // the bytes of the members decoded
    int result;
    ArchiveReader* reader;         // the archive's reader, for the pass's length
    RunAnswers* answers;           // the run's answers, for the pass's length
    // The pass's workers while it has them (member_workers.h): a question
    // asked about a member lets every earlier member's output come first.
    MemberOrder* order;

    void reset();
};

[[nodiscard]] int extraction_pass(ExtractionPass& extraction, ArchiveReader& reader, RunAnswers& answers);

// ---- the password dialogue (password_dialogue.cpp) ----

// The password held for the archive's next members, and the dialogue's
// state across members.
struct PasswordState {
    PasswordState() = default;
    PasswordState(const PasswordState&) = delete;
    PasswordState& operator=(const PasswordState&) = delete;
    PasswordBlock held_password;   // PASSWORD_BUFFER_BYTES, or empty
    int16_t new_archive;    // the next member is the archive's first: forget the password
    int16_t skip_prompting; // an empty answer: ask no more in this archive
    CipherKeys keys;        // the current member's keys of the traditional cipher, once its password fits
    AesDecryption aes;      // the current AES member's keys, once its password fits
    // The password given for the run (--password-file, --password-fd), or
    // empty: it is tried on every encrypted member, and no prompt is shown.
    PasswordBlock given_password;

    void reset();
};

// 0 when the held password fits the current member's encryption header;
// the member's bytes already in the input buffer are then decrypted.
[[nodiscard]] int check_password(ExtractionPass& extraction, const unsigned char header[ENCRYPTION_HEADER_BYTES]);
// Takes the password given for the run (into ps) from the first line of
// the file at path ("-": standard input), or of descriptor fd when path is
// null: 0, or the errno value of the read that failed (nothing is given
// then).
[[nodiscard]] int take_given_password(PasswordState& ps, const char* path, int fd);

// Reads the current member's encryption header and settles its password,
// asking for one when the held one does not fit: 0 the keys are ready for
// the data, 1 no password fits, RC_MEM_PASS none could be read.
[[nodiscard]] int obtain_password(ExtractionPass& extraction);

// ---- what the pass decodes (decode_member.cpp) ----
//
// A member is decoded when its method is in the table of decoded methods
// and its encryption is none or one the pass decrypts; the version it says
// it needs matters only above the highest version whose features are all
// read here.  Every other member is skipped while its block is collected.

// The highest version of the format ("version needed to extract", times
// 10) whose features the pass reads: 6.3, the version of LZMA, XZ and
// Zstandard (Zip64 came with 4.5, bzip2 with 4.6, AES with 5.1).  A member
// that asks for more is skipped, and the skipping message names this
// version as the one that can be done.
constexpr unsigned HIGHEST_VERSION_READ = 63;

// A method the pass decodes: its number, the word of its action line
// ("%8sing: "), and whether its decoder takes sizes of 4 GiB and more
// (the older methods' decoders count in 32 bits).
struct DecodedMethod {
    uint16_t method;
    const char* action_word;
    bool beyond_4_gib;
};
// The entry of the table for method, or nullptr when the method is not
// decoded.
[[nodiscard]] const DecodedMethod* decoded_method(uint16_t method);

[[nodiscard]] int check_member_support(ExtractionPass& extraction);
void set_member_attributes(ExtractionPass& extraction);
struct PendingLinks;
class MemberOrder;
// Decodes the current member; a symbolic link's member that is to be made
// a link is kept in links (see symbolic_links.cpp).  With the pass's
// workers (pass.order, member_workers.h) a member that needs nothing more
// of the main thread goes to a worker once its action line is out, and its
// end comes in its turn (RC_OK here).
[[nodiscard]] int decode_member(ExtractionPass& extraction, PendingLinks& links);
// A member handed to a worker that could not settle it, decoded again from
// its first byte, with everything after its action line: the records of
// the member are as they were when it was handed over.
[[nodiscard]] int redo_member_data(ExtractionPass& extraction, uint16_t method, bool to_file);
// What ends a member that was decoded whole and checked: " OK" after a
// test's action line, the end of an extraction's.
void print_member_end(ExtractionPass& extraction, int result);

// Creates the member's file, for target_path, in its directory but not yet
// under that name (an unnamed file where the file system has them, else a
// temporary name); a file of that name stays as it is until the member is
// whole.
// When it cannot be created (a directory has the name, say) the message
// has been printed.
enum class OutputCreation { CREATED, CANNOT_CREATE };
[[nodiscard]] OutputCreation create_output(ExtractionPass& extraction);
// RC_OK when the bytes were taken (written, or nothing to write); RC_DISK
// when a write of the member failed, now or before.
[[nodiscard]] int output_flush(ExtractionPass& extraction, const unsigned char* bytes, uint32_t count,
                               int data_in_out_buffer);
[[nodiscard]] int ask_disk_full(ExtractionPass& extraction);
void close_output(OutputState& o);
// Closes the member's file and removes it: what was written stays nowhere,
// and a file of the member's name stays as it was.
void discard_output(OutputState& o);
// "\nerror:  cannot create %s\n" with target_path, or with shown (a
// console form).
void print_cannot_create(ExtractionPass& extraction);
void print_cannot_create_named(const char* shown);
// One low-level write of all count bytes of member data on fd; false when
// not all were stored.
[[nodiscard]] bool write_member_bytes(int fd, const unsigned char* bytes, uint32_t count);

// The error message of a decoder that failed: "  error:  " with the reason
// ("not enough memory to ", "invalid compressed data to ") and the
// decoder's word.  With named (the member's name, when its action line was
// not shown) it is one line of its own; without, it ends the open action
// line first.
void print_decoder_error(const char* reason, const char* decoder, const char* named);
// Inflate's result as a member decoder's result: Ok RC_OK, OutOfMemory
// RC_MEM_DECODE, any other RC_ERR; a failure prints its message.
[[nodiscard]] int inflate_outcome(InflateResult result, const char* named);

// ---- extended attributes of an extra field ----

// Restores the attribute list of an extended-attribute block into
// destination (destination_size bytes).  payload is the block from its
// method field on, payload_length bytes.  0: the list is there and its CRC
// matches; 1 unsupported method or CRC mismatch; RC_ERR invalid deflate
// data; RC_MEM_DECODE inflate short of memory; RC_MEM_BLOCK the list does
// not fit.  Every failure but RC_MEM_BLOCK has printed its message (a bad
// CRC's names archive_name, the archive the member is read from).  The
// archive input is left as it was.
[[nodiscard]] int unpack_ea_block(const Options& options, unsigned char* destination, uint32_t destination_size,
                                  const unsigned char* payload, uint32_t payload_length, const char* archive_name);

// ---- the overwrite decision ----

enum : int { OVERWRITE_EXTRACT = 0, OVERWRITE_SKIP = 1, OVERWRITE_ASK = 2 };
// What the options and the run's answers so far (extraction.pass.answers) decide for
// a member whose path has existing_state (existing_file_state); typed_name
// is 1 for a name typed after "rename".
[[nodiscard]] int overwrite_action(ExtractionPass& extraction, int existing_state, int typed_name);
// Maps the current member's name to the path to create and settles whether
// it is extracted (true; target_path holds the path) or skipped.  May raise
// the pass's result.
[[nodiscard]] bool decide_overwrite(ExtractionPass& extraction);

// ---- name mapping and directory creation (name_mapping.cpp) ----
//
// mapname turns the name of the current member into the path to create
// (target_path), driving checkdir component by component.  checkdir owns
// the extraction root and the two paths of the member being mapped: the
// path as the member names it after character mapping (long_path) and the
// same path as it is on disk (disk_path), which differs where the file
// system rejected a component and its 8.3 form was used instead.

// checkdir modes.
enum : int {
    CHECKDIR_ROOT = 0,         // set (or clear) the extraction root
    CHECKDIR_INIT = 1,         // start the paths of a member
    CHECKDIR_APPEND_DIR = 2,   // append a directory component, creating it
    CHECKDIR_APPEND_NAME = 3,  // append the final component
    CHECKDIR_GETPATH = 4,      // copy the disk path into target_path, release the paths
    CHECKDIR_END = 5,          // release the extraction root
};

// What checkdir answers.  The numbers are statuses too: a run whose
// extraction root cannot be made ends with its answer as its status.
enum class CheckdirResult : int {
    DONE = 0,
    WARNING = 1,          // the path was cut short, or the long name cannot be kept
    MAY_NOT_CREATE = 2,   // a directory is missing and may not be created (-f)
    FAILED = 3,           // cannot create, or a file stands in the way (message printed)
    PATH_TOO_LONG = 4,    // (message printed)
    NO_MEMORY = 10,       // for the path buffers (no message)
    SKIP_LABEL = 78,      // a volume label that is not to be set
    UNKNOWN_MODE = 99,
};

// What mapname answers: checkdir's answers, which it passes on, and its own.
enum class MapnameResult : int {
    PATH_READY = 0,       // target_path holds the path; its directories exist
    PATH_CUT = 1,         // the same, with checkdir's warning
    NOTHING_TO_DO = 2,    // no message; go on with the next member
    FAILED = 3,           // (message printed)
    PATH_TOO_LONG = 4,    // (message printed)
    NO_MEMORY = 10,       // for the path buffers (no message)
    CREATED_DIR = 77,     // a directory entry, created and announced
    SKIP_LABEL = 78,      // a volume label that is not to be set
};

// Longest path a member may be given and longest directory path checkdir
// creates, in characters of the locale's set (see charset/charset.h: bytes in a
// single-byte locale, UTF-8 sequences in a UTF-8 locale), as the longest
// label.
constexpr size_t MAPPED_PATH_MAX = PATH_CHARACTERS_MAX;
constexpr size_t DIRECTORY_PATH_MAX = PATH_CHARACTERS_MAX - 2;
constexpr size_t VOLUME_LABEL_MAX = 11;
// Room map_to_fat needs at the end of its output: 8 + "." + 3 characters
// and a NUL.
constexpr size_t FAT_FORM_ROOM = (8 + 3) * UTF8_BYTES_MAX + 2;

// Most directory components a directory path of DIRECTORY_PATH_MAX
// characters holds: one character and a "/" each.
constexpr size_t DIRECTORY_COMPONENTS_MAX = DIRECTORY_PATH_MAX / 2 + 1;

// The directories the run has made, by their disk paths (without the final
// "/"), with what identifies each: a directory of the tree that the run
// made is walked again without following a link in its place, and only the
// one made is finished.  An open-addressing table of the paths' 64-bit
// hashes, grown as needed: a few words per directory, however many.
struct CreatedDirectory {
    uint64_t hash;          // 0: a free slot
    FileIdentity identity;
};
class CreatedDirectories {
public:
    // Adds path (length bytes); false when the heap has no room (the
    // directory is then taken as one that was there before).
    bool add(const char* path, size_t length, const FileIdentity& identity);
    // The identity of path when the run made it, else null.
    [[nodiscard]] const FileIdentity* find(const char* path, size_t length) const;
    void clear();

private:
    static uint64_t hash_of(const char* path, size_t length);
    HeapBlock<CreatedDirectory> slots_;
    size_t used_ = 0;
};

// A path being built, with its end tracked.
struct PathBuffer {
    HeapBlock<char> text;   // the path and its NUL, or empty
    size_t length;

    [[nodiscard]] bool obtain(size_t bytes);
    void release();
    void append(const char* s, size_t n);
};

// The state of checkdir and mapname.
struct NameMapping {
    HeapBlock<char> root_dir;  // the extraction root with a trailing "/", or empty
    size_t root_length;        // 0 when there is no root
    PathBuffer long_path;
    PathBuffer disk_path;
    const char* source;        // the name mapname is mapping
    NameOrigin source_origin;  // what it is written in
    size_t source_length;      // the bytes its converted form may take
    bool has_root_prefix;      // the typed name starts with "/" or a drive
    bool created_dir;          // the current mapname call created a directory
    // checkdir may create missing directories: the extraction root's unless
    // -f is given, and mapname's for each member (not for a stored name
    // under -f).
    int16_t may_create_dirs;
    int label_drive;           // drive of a volume label, 1 for A:
    bool longname_pending;     // the final component was mapped to 8.3...
    HeapBlock<char> longname_value;   // ...and this is the stored component
    // The directories of the last path checkdir checked or created, as
    // long_path and disk_path held them with their final "/" (empty:
    // none), and the descriptor of each (held, one per directory component
    // of known_disk beyond the base the walk started from): a member in
    // the same directories needs no second look.
    char known_long[DIRECTORY_PATH_MAX + 2];
    char known_disk[DIRECTORY_PATH_MAX + 2];
    int held[DIRECTORY_COMPONENTS_MAX];
    size_t held_count;
    size_t depth;              // directory components of the member's path walked so far
    int root_handle = -1;      // the extraction root (or "."), opened once; -1 until then
    int typed_base = -1;       // the directory a typed name's prefix names, for its member; -1 none
    size_t base_length;        // bytes of the member's paths that name the base of the walk (root or prefix)
    CreatedDirectories created;   // every directory the run made

    void reset();
    // Closes every descriptor held.
    void release_handles();
};

// The path the member being extracted is written to, as mapname made it
// from the member's name.  mapped says that it has been made for this
// member: the stored name (name_buffer) stays as read, and the two are
// separate names.
struct TargetPath {
    char text[PATH_BYTES];   // MAPPED_PATH_MAX characters of the locale and a NUL
    bool mapped;
    bool directory_there;   // the overwrite decision found a directory of that name
    bool nothing_there;     // the overwrite decision found no entry of that name
    int directory = -1;     // descriptor of the directory the file goes in (held by the name mapping), -1 none
    char leaf[PATH_BYTES];  // the file's name in it
    size_t base_length;     // bytes of text that name the walk's base: the root, a typed prefix
    bool typed_base;        // the base is a typed name's prefix, not the extraction root
    EntryFacts facts;       // what the name check found there
    NationalName shown;      // what shown_name returned last

    void reset();
};
// The name the messages about the member being extracted show, in its
// console form: the path it is written to, once that has been made, else
// its stored name.  Valid until the next call.
[[nodiscard]] const char* shown_name(ExtractionPass& extraction);

// Maps a name into target_path: the current member's (typed_name 0; name is
// name_buffer, and the name that stands for the member is mapped, see
// standing_name), or one the user typed after "rename" (typed_name 1),
// which may be changed in place.  The components of a stored name are
// converted to the locale's character set (national_name) after the
// characters a name cannot hold have been dropped, and before checkdir
// sees them.
[[nodiscard]] MapnameResult mapname(ExtractionPass& extraction, char* name, int typed_name);
[[nodiscard]] CheckdirResult checkdir(ExtractionPass& extraction, const char* text, int mode);
// The status a run ends with when its extraction root cannot be set: the
// number checkdir gave, for a failure; RC_OK when the run can go on (a root
// that exists, or that is missing and may not be created).
[[nodiscard]] int root_failure_status(CheckdirResult r);
// 1 when the file system accepts path as it is, 0 when it rejects it as an
// invalid or too long name.
[[nodiscard]] int name_is_valid(const char* path);
// Writes the 8.3 form of component at end (FAT_FORM_ROOM bytes there), NUL
// terminated; returns the new end.
char* map_to_fat(const char* component, char* end);
// Gives the open file or directory fd a ".LONGNAME" extended attribute
// holding text.
void set_longname_ea(int fd, const char* text);
// Opens again, by the walk the members' files take, the directory of the
// disk path path (as target_path holds it, with base_length and
// typed_base): a directory the run made is not followed where a link
// stands in its place.  The descriptor, when it is still the directory
// identity names, else -1; close it with release_walked_directory.
[[nodiscard]] int reopen_member_directory(ExtractionPass& extraction, const char* path, size_t base_length,
                                          bool typed_base, const FileIdentity& identity);
void release_walked_directory(ExtractionPass& extraction, int directory);

// ---- finishing extracted files (finish_file.cpp) ----

// How the member's file (or link) takes its name: in place of what the
// overwrite decision found, or where it found nothing (see InstallMode).
[[nodiscard]] InstallMode install_mode(const ExtractionPass& extraction);

// Gives the current member's file its path (target_path), then its
// extended attributes, its ".LONGNAME", its date and time and its
// attributes, and closes it.  False when it cannot have its path: it has
// then been discarded, and the message printed.
[[nodiscard]] bool finish_output(ExtractionPass& extraction);
// Sets creation and last-write time of path (one trailing "/" ignored),
// and its attribute word unless attributes is -1.  Returns the service's
// error code, 0 on success.
[[nodiscard]] int set_path_times(const char* path, const FileTime& time, int attributes);
// Applies the extended attributes of an extra field whose first block is an
// OS/2 extended-attribute block to the open file or directory fd, for a
// member of the archive archive_name; with report, " (N bytes EA's)"
// continues the action line (unless -t or -qq).
void apply_extra_ea(const Options& options, int fd, const unsigned char* field, uint16_t length,
                    const char* archive_name, bool report);
// 1 when the extra field's first block is an extended-attribute block (ID 9).
[[nodiscard]] int has_ea_block(const unsigned char* field, uint16_t length);
// The last-write stamp of path (date in the upper half), -1 when it has none.
[[nodiscard]] int32_t file_write_time(const char* path);
// -1 no file of that name; 0 it is older than the current member (its time,
// member_file_time); 1 it is as old or newer.
[[nodiscard]] int16_t existing_file_state(const ExtractionPass& extraction, const char* path);
// The same for what a look-up found: a symbolic link that leads nowhere
// counts as an older file (it is replaced only as a file would be).
[[nodiscard]] int16_t existing_file_state(const ExtractionPass& extraction, const EntryFacts& facts);
// The same, and whether what has that name is a directory.
[[nodiscard]] int16_t existing_file_state(const ExtractionPass& extraction, const char* path, bool& is_directory);
// The permission bits a member made on Unix records (read, write and
// execute for user, group and others; never set-user-ID, set-group-ID or
// sticky) for a regular file, or for a directory when directory is set;
// -1 when it records none: another host, no mode, or another kind of file
// (a symbolic link's bits say nothing of the file that holds its text).
[[nodiscard]] int recorded_permissions(const MemberInfo& m, bool directory);
// The permission bits the member's file gets, before the umask: the ones
// recorded, else 0666 less the write bits for the read-only attribute.
[[nodiscard]] unsigned file_permissions(const MemberInfo& m);

// ---- times of created directories (directory_times.cpp) ----
//
// Every file created in a directory moves the directory's time, so a
// directory created for a directory entry gets the entry's time, and its
// recorded permission bits, only when its contents are done: the entries
// are kept and finished after the pass's last member, deepest first.

// Keeps in l a directory the run made to be finished: its path, what
// identifies it, the entry's time, and its permission bits (-1 to leave
// them).
struct DeferredDirectories;
void defer_directory(DeferredDirectories& l, const char* path, const FileIdentity& identity, const FileTime& time,
                     int permissions);
// Finishes every directory kept in l, deepest first, and empties it.
void finish_directories(DeferredDirectories& l);

// Twice the room of block (first elements at least), the used ones moved
// over: the growth of the lists kept to the pass's end.  False when the
// heap has no room; the block is then as it was.
template <class T>
[[nodiscard]] bool grow_block(HeapBlock<T>& block, size_t used, size_t first) {
    HeapBlock<T> bigger;
    if (!bigger.obtain(block.empty() ? first : block.count() * 2)) return false;
    for (size_t i = 0; i < used; ++i) bigger[i] = block[i];
    block = std::move(bigger);
    return true;
}

// One directory kept: its path lies in the list's text at text_offset.
struct DeferredDirectory {
    size_t text_offset;
    size_t depth;            // its components
    size_t order;            // the how-many-th kept
    FileIdentity identity;
    FileTime time;
    int permissions;
};
// The directories kept, as many as there are: the records and their paths
// grow as needed (a record and the path's bytes each).
struct DeferredDirectories {
    HeapBlock<DeferredDirectory> kept;
    size_t count;
    HeapBlock<char> text;
    size_t text_used;

    void reset();
};
// Converts an OS/2 2.x attribute list of size bytes in place into the 1.x
// form and returns the 1.x list's total length (0 when the buffer cannot
// even hold a list header).
[[nodiscard]] uint32_t convert_ea_list(unsigned char* list, uint32_t size);

// ---- symbolic links (symbolic_links.cpp) ----
//
// A member made on Unix whose mode says "symbolic link" holds the link's
// text as its data.  Extracted to disk, it is decoded and checked like any
// member, into a file of its own, its text kept as it is decoded; when
// whole, the text is judged: a relative target that stays inside the extraction root becomes
// a link, made when the pass ends (after every file, before the
// directories are finished), so that no later member is written through
// it.  Any other target stays the file holding it, with a warning.

// The longest text a symbolic link holds here: Linux's PATH_MAX (4096)
// less the NUL.
constexpr size_t LINK_TARGET_MAX = 4095;

// What becomes of a link's member.
enum class LinkVerdict {
    NOT_A_LINK,         // another member, or one that is not whole
    KEPT,               // kept, to be made a link when the pass ends
    LEADS_OUTSIDE,      // an absolute target, or a ".." that may climb out of the root
    NO_USABLE_TARGET,   // empty, a NUL inside, or longer than LINK_TARGET_MAX
    CANNOT_BE_MADE,     // the file system holds no links (or the heap no room for one)
};

// Whether the member's mode says symbolic link (host Unix, type 0120000).
[[nodiscard]] bool is_link_member(const MemberInfo& m);
// The verdict on target (length bytes) for a link in a directory depth
// components below the extraction root: LEADS_OUTSIDE, NO_USABLE_TARGET or
// KEPT for one that may be made.  Resolved lexically from the link's
// directory, a target may climb with ".." at its start, as far as the
// root; a ".." after a named component may climb out through a link that
// stands at that name and is refused.
[[nodiscard]] LinkVerdict judge_link_target(const unsigned char* target, size_t length, size_t depth);
// The directory components of path beyond its first base_length bytes,
// as the kernel counts them: "." none, ".." one back (never below 0).
[[nodiscard]] size_t directory_depth(const char* path, size_t base_length);

// The text of a symbolic link's member as it is decoded: its first bytes
// (as many as a link holds and one more, to tell a longer text) and how
// many there were in all.
struct LinkText {
    unsigned char bytes[LINK_TARGET_MAX + 1];
    uint64_t length;
};
// Keeps what of a run of the member's decoded bytes fits.
void keep_link_text(LinkText& text, const unsigned char* bytes, uint32_t count);

// One link kept: its disk path, its target and its facts.
struct PendingLink {
    size_t path_offset, target_offset;   // in the list's text, each NUL-terminated
    size_t base_length;
    bool typed_base;
    FileIdentity directory;   // the directory it goes in, as the member found it
    InstallMode mode;
    FileTime time;
    unsigned file_permissions;   // of the file that holds the text where no link can be made
};
// The link members of one pass, in member order, as many as there are: a
// record and the bytes of a path and a target each.
struct PendingLinks {
    HeapBlock<PendingLink> kept;
    size_t count = 0;
    HeapBlock<char> text;
    size_t text_used = 0;
};

// For the current member, whole and written to its file, a link's member
// whose text is text: KEPT when it becomes a link (its file is then given
// up), the reason when it stays the file (the caller finishes it).
[[nodiscard]] LinkVerdict keep_link_member(ExtractionPass& extraction, PendingLinks& links, const LinkText& text);
// The warning of a link's member that stays a file (or becomes one),
// shown its console name; RC_WARN.
[[nodiscard]] int warn_link_written_as_file(const char* shown, LinkVerdict verdict);
// Makes every link kept, in member order, and empties the list: the worst
// result (RC_DISK for one that cannot be made, RC_WARN for one written as
// a file).
[[nodiscard]] int make_pending_links(ExtractionPass& extraction, PendingLinks& links);

// ---- the extraction pass's record ----

// Everything a pass over an archive's members holds and changes: its own
// state, the output sink (which keeps the decoders and their window from
// archive to archive), the password, the mapping of names to paths and the
// path of the current member, and the directories kept to be finished; and
// what it reads of the command line (the switches and the pattern lists).
// A run owns one for its whole length and hands it to the code of the pass.
struct ExtractionPass {
    // Every record starts cleared, as one of static storage does, but the
    // pass's own state, which each pass clears as it starts.
    ExtractionPass(const Options& o, const ArgumentLists& a)
        : output(), password(), name_mapping(), target_path(), deferred_directories(), options(o), args(a) {}
    ExtractionPass(const ExtractionPass&) = delete;
    ExtractionPass& operator=(const ExtractionPass&) = delete;

    PassState pass;
    OutputState output;
    PasswordState password;
    NameMapping name_mapping;
    TargetPath target_path;
    DeferredDirectories deferred_directories;
    const Options& options;
    const ArgumentLists& args;

    // Every record as the start of a run has it.
    void reset();
    // Gives back what the records hold besides memory -- a member's file
    // not yet named, the directories held, the password -- before the
    // record goes.
    void give_back();
};
