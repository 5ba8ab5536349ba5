// tralex_fuzz.cpp -- a whole run of tralex over the input as a stream.
//
// The first byte picks the command line: the input as a named file, the same
// with the password "secret" (the password of the encrypted seeds), or the
// input as standard input.  The rest is the stream, a ZIP archive or a gzip
// file.  The run goes through run_tralex, in a run of its own for each
// input.  Standard output goes to /dev/null, and there is no console,
// so a password prompt gives up at once.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "stream/stream.h"

namespace {

enum class Source { named_file, named_file_with_password, standard_input };
constexpr Source SOURCES[] = {Source::named_file, Source::named_file_with_password, Source::standard_input};

std::string stream_path;

int run_with(std::vector<std::string> words) {
    std::vector<std::vector<char>> storage;
    for (const std::string& w : words) storage.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const auto run = std::make_unique<StreamRun>();
    return run_tralex(*run, static_cast<int>(storage.size()), argv.data());
}

// Runs tralex with the stream file as descriptor 0, then puts /dev/null
// back there.
int run_on_standard_input() {
    const int fd = ::open(stream_path.c_str(), O_RDONLY | O_CLOEXEC);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || null_fd < 0 || ::dup2(fd, 0) < 0) fuzz::fail("tralex: cannot redirect standard input");
    ::close(fd);
    const int status = run_with({"tralex"});
    ::dup2(null_fd, 0);
    ::close(null_fd);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::prepare_process(argc, argv);
    stream_path = fuzz::private_directory() + "/stream";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Source source = SOURCES[data[0] % (sizeof SOURCES / sizeof SOURCES[0])];
    fuzz::write_file(stream_path, data + 1, size - 1);
    switch (source) {
    case Source::named_file: run_with({"tralex", stream_path}); break;
    case Source::named_file_with_password: run_with({"tralex", "-secret", stream_path}); break;
    case Source::standard_input: run_on_standard_input(); break;
    }
    return 0;
}
