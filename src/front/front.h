// front.h -- the front end of dexar: program entry, the options of both
// personalities, the loop over archive names and the handing of each
// opened archive to the pass or listing that does the work; the usage and
// version screens.
//
// The front end is the top floor: it may include every folder below it,
// and nothing below includes this header.  The records it fills for the
// rest of the program (Options, ArgumentLists, the result codes) live on
// the bottom floor, in run/run.h.  The operations declared here are for
// dexar's main, the tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/extract.h"
#include "platform/services.h"
#include "run/run.h"

// Name used in messages that name the program ("dexar" or "lorvane"), by
// the personality the options say runs.
const char* program_display_name(const Options& options);

// ---- front-end operations ----

// One run of dexar.  A run is started by constructing one: the switches
// and pattern lists and the case tables are put where the start of the
// program puts them, and the run owns the record of its extraction passes
// (the pass, the output with the decoders' states and window, the name
// mapping and target path, the password, the deferred directories), which
// it hands to the code of each pass.  They are put there again when the
// run is destroyed, which gives back what the run held.  So a process may
// run dexar any number of times, each as its first; the tests, which call
// the engines directly, hold a run for the length of each case and hand
// its record to them.
class DexarRun {
public:
    DexarRun();
    ~DexarRun();
    DexarRun(const DexarRun&) = delete;
    DexarRun& operator=(const DexarRun&) = delete;

    // Runs dexar with the given arguments and returns the exit status.
    [[nodiscard]] int run(int argc, char** argv);
    // The record of the run's extraction passes.
    ExtractionPass& extraction() { return extraction_; }

private:
    ExtractionPass extraction_;
};

// Runs dexar once, as a fresh run, and returns the exit status.
[[nodiscard]] int run_dexar(int argc, char** argv);
void install_signal_handlers();

// Puts the words of the environment variable first_name (else
// second_name) in front of the arguments after the program name; the new
// vector and the words are kept in front, which must outlive the arguments.
struct FrontState;
void envargs(FrontState& front, int* argc, char*** argv, const char* first_name, const char* second_name);
[[nodiscard]] int count_words(const char* s);
[[nodiscard]] int parse_extract_options(ExtractionPass& extraction, int* argc, char*** argv);
// The options of the Lorvane personality.
[[nodiscard]] int parse_detail_options(ExtractionPass& extraction, int* argc, char*** argv);
struct ArchiveReader;
struct RunAnswers;
// The archive names of args' archive argument, each read with reader in
// turn as the options say (args.archive_name is the one being read); the
// answers the user gives hold for the archives that follow.
[[nodiscard]] int archive_loop(ExtractionPass& extraction, const Options& options, ArgumentLists& args,
                               ArchiveReader& reader, RunAnswers& answers);

// Usage and version screens.
[[nodiscard]] int show_usage(int error_flag);
[[nodiscard]] int show_version();
void show_build_line();

// ---- archive-name wildcard expansion (wildcard_names.cpp) ----
//
// The archive argument may hold wildcards in its last component; the
// archive loop asks for the names it expands to one at a time.  The
// expansion lists directories through the directory search of the
// services (platform/) and compares and lower-cases the names it finds as
// names in the locale's character set (match/, charset/).

// Size of the buffer that holds the names next_archive_name returns: names
// of up to 257 characters, the ".zip" of the retry and the NUL.  Longer
// names are returned in heap storage with the same room.
constexpr size_t ARCHIVE_NAME_BUFFER_SIZE = 262;
constexpr size_t ZIP_SUFFIX_ROOM = 4;

// Directory listing read completely when it is opened.
struct DirectoryEntry {
    uint16_t name_length;
    char name[257];
    uint32_t size;
    uint16_t attributes;
    uint16_t write_date, write_time;
};
struct DirectoryListing;

// The directory search in progress, which find_entry hands out the entries
// of, and the FAT cache of is_fat_drive: the file system asked about last.
struct DirectorySearch {
    FoundEntry found{};
    bool search_on_fat = false;   // remembered for the search in progress
    bool fat_known = false;
    uint64_t fat_volume = 0;
    int fat_answer = 0;
};

// All state of the expansion: the iteration over one argument, the storage
// of the name returned last and the directory search.  The archive loop
// holds one for its names; what it holds is given back with it.
struct ArchiveNames {
    ArchiveNames() = default;
    ~ArchiveNames() { release_iteration(); }
    ArchiveNames(const ArchiveNames&) = delete;
    ArchiveNames& operator=(const ArchiveNames&) = delete;

    // Iteration of next_archive_name.
    bool first_call = true;
    HeapBlock<char> directory_part;   // copy including its final "/" or ":", or empty
    size_t directory_length = 0;      // 0 when the argument has none
    DirectoryListing* listing = nullptr;   // open listing, or null

    // Result storage.
    char result[ARCHIVE_NAME_BUFFER_SIZE] = {};
    HeapBlock<char> long_result;      // copy of an over-long name, or empty

    DirectorySearch search;

    void release_iteration();
};

// Iterates the archive names an argument expands to, one per call; returns
// nullptr when the iteration has ended.  A name without wildcards in its
// last component yields one name at most.  Names are returned whole; the
// returned storage, in names, has room behind the name for the four
// characters of the ".zip" retry, and stays valid until a later call
// returns another name (the call that ends the iteration leaves it alone).
char* next_archive_name(ArchiveNames& names, const char* argument);

// The names found on a FAT volume are lower-cased (lower_in_locale).
DirectoryListing* open_directory(DirectorySearch& search, const char* path);
// The next entry of the listing, in a record of the listing's that the
// next call overwrites; null at the end.
DirectoryEntry* read_directory(DirectoryListing* listing);
void close_directory(DirectoryListing* listing);
// The first entry of a search (spec not null) or the next one; null at the
// end.
const char* find_entry(DirectorySearch& search, const char* spec);
int is_fat_drive(DirectorySearch& search, const char* path);
