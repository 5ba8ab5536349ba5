// archive_fuzz.cpp -- a whole run of dexar (or lorvane) over the input as an
// archive.
//
// The first byte of the input picks the command line from the table below;
// the rest is written to a file in the target's private directory, and that
// file is the archive of the run.  The run is the program itself, through
// run_dexar, with standard input at its end (every prompt reads no answer)
// and no console (every password prompt gives up); then the program-wide
// state is reset for the next input, and whatever the run left allocated
// shows up as a leak.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "front/front.h"
#include "fuzz_support.h"

namespace {

// A command line: the program name first, "@" where the archive goes.
struct CommandLine {
    const char* words[6];
};

constexpr CommandLine COMMAND_LINES[] = {
    {{"dexar", "-t", "@"}},
    {{"dexar", "-l", "@"}},
    {{"dexar", "-v", "@"}},
    {{"dexar", "-p", "@"}},
    {{"dexar", "-ap", "@"}},
    {{"dexar", "-z", "@"}},
    {{"dexar", "-tC", "@", "*a*", "-x", "?b*"}},
    {{"lorvane", "-1", "@"}},
    {{"lorvane", "-s", "@"}},
    {{"lorvane", "-m", "@"}},
    {{"lorvane", "-l", "@"}},
    {{"lorvane", "-v", "@"}},
    {{"lorvane", "-htz", "@"}},
    // The password of the encrypted seeds ("secret"), from a file: the
    // decryption of both ciphers, and AES's codes.
    {{"dexar", "@password", "-t", "@"}},
    {{"dexar", "@password", "-p", "@"}},
};
constexpr size_t COMMAND_LINE_COUNT = sizeof COMMAND_LINES / sizeof COMMAND_LINES[0];

std::string archive_path;
std::string password_option;   // --password-file= and the file holding "secret"

// run_dexar may change the strings of its arguments (it turns "\" into "/"),
// so each run gets fresh copies.
int run_command_line(const CommandLine& line) {
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const char* word : line.words) {
        if (word == nullptr) break;
        const char* text = std::strcmp(word, "@") == 0           ? archive_path.c_str()
                           : std::strcmp(word, "@password") == 0 ? password_option.c_str()
                                                                  : word;
        storage.emplace_back(text, text + std::strlen(text) + 1);
    }
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return run_dexar(static_cast<int>(storage.size()), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::prepare_process(argc, argv);
    archive_path = fuzz::private_directory() + "/a.zip";
    const std::string password_path = fuzz::private_directory() + "/password";
    static const uint8_t PASSWORD_LINE[] = {'s', 'e', 'c', 'r', 'e', 't', '\n'};
    fuzz::write_file(password_path, PASSWORD_LINE, sizeof PASSWORD_LINE);
    password_option = "--password-file=" + password_path;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const CommandLine& line = COMMAND_LINES[data[0] % COMMAND_LINE_COUNT];
    fuzz::write_file(archive_path, data + 1, size - 1);
    run_command_line(line);
    return 0;
}
