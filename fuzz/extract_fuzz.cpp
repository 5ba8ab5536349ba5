// extract_fuzz.cpp -- a whole run of dexar extracting the input's members to
// disk.
//
// The first byte picks the command line from the table below; the rest is
// the archive.  The run happens in the target's private directory P:
//
//   P/a.zip                 the archive
//   P/d1/d2/d3/work/        the current directory of the run; "-d root" is
//                           work/root
//
// After each run everything new in P must lie inside work/ (every command
// line below extracts into work/ or below it): a name that climbs out of
// the extraction root by up to four levels is caught there.  Then work/ is
// emptied for the next input -- also of directories whose members restored a
// mode that leaves their owner no write or search bit (0444, say), which get
// those bits back first.
//
// Run as root, the target first gives its privileges up (to the user and
// group "nobody", 65534) after it has made P theirs: a fault that let a name
// climb further out could then write nowhere but in places anyone may write
// to.  The corpus and artifact directories must then be writable by nobody.

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "front/front.h"
#include "fuzz_support.h"

namespace {

struct CommandLine {
    const char* words[6];
};

constexpr CommandLine COMMAND_LINES[] = {
    {{"dexar", "-o", "@", "-d", "root"}},
    {{"dexar", "-oj", "@", "-d", "root"}},
    {{"dexar", "-o", "@"}},
    {{"dexar", "-n", "@", "-d", "root"}},
    {{"dexar", "-oaL", "@", "-d", "root"}},
    {{"dexar", "-uos", "@", "-d", "root"}},
};
constexpr size_t COMMAND_LINE_COUNT = sizeof COMMAND_LINES / sizeof COMMAND_LINES[0];

constexpr uid_t NOBODY = 65534;
const char* const LEVELS[] = {"d1", "d2", "d3", "work"};

std::string archive_path;
std::string work_path;

int run_command_line(const CommandLine& line) {
    std::vector<std::vector<char>> storage;
    for (const char* word : line.words) {
        if (word == nullptr) break;
        const char* text = std::strcmp(word, "@") == 0 ? archive_path.c_str() : word;
        storage.emplace_back(text, text + std::strlen(text) + 1);
    }
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return run_dexar(static_cast<int>(storage.size()), argv.data());
}

// The entries of a directory, without "." and "..".
std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(directory.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

// P holds the archive and d1; each level below it holds only the next one,
// down to work/.
void check_nothing_escaped() {
    constexpr size_t LEVEL_COUNT = sizeof LEVELS / sizeof LEVELS[0];
    std::string directory = fuzz::private_directory();
    for (size_t i = 0; i < LEVEL_COUNT; ++i) {
        for (const std::string& name : entries(directory))
            if (name != LEVELS[i] && !(i == 0 && name == "a.zip"))
                fuzz::fail("extraction wrote %s/%s, outside the extraction root", directory.c_str(), name.c_str());
        directory += "/";
        directory += LEVELS[i];
    }
}

void give_up_privileges(const std::string& top) {
    if (::geteuid() != 0) return;
    std::string path = top;
    if (::chown(path.c_str(), NOBODY, NOBODY) != 0) fuzz::fail("cannot give %s to nobody", path.c_str());
    for (const char* level : LEVELS) {
        path += "/";
        path += level;
        if (::chown(path.c_str(), NOBODY, NOBODY) != 0) fuzz::fail("cannot give %s to nobody", path.c_str());
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
        fuzz::fail("cannot become nobody");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::prepare_process(argc, argv);
    const std::string& top = fuzz::private_directory();
    archive_path = top + "/a.zip";
    std::string path = top;
    for (const char* level : LEVELS) {
        path += "/";
        path += level;
        if (::mkdir(path.c_str(), 0700) != 0) fuzz::fail("cannot create %s", path.c_str());
    }
    work_path = path;
    give_up_privileges(top);
    if (::chdir(work_path.c_str()) != 0) fuzz::fail("cannot enter %s", work_path.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const CommandLine& line = COMMAND_LINES[data[0] % COMMAND_LINE_COUNT];
    fuzz::write_file(archive_path, data + 1, size - 1);
    run_command_line(line);
    check_nothing_escaped();
    fuzz::clear_directory(work_path);
    return 0;
}
