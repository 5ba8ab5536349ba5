// fuzz_support.cpp -- process set-up shared by the fuzz targets.

#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/codecs.h"

namespace fuzz {

DecodingContext& decoders() {
    static const std::unique_ptr<DecodingContext> context = std::make_unique<DecodingContext>();
    return *context;
}


namespace {

// The command line handed back to libFuzzer, with the added flag; it must
// outlive the run.
std::vector<char*> extended_argv;
char close_fd_flag[] = "-close_fd_mask=3";

std::string directory_path;

// Standard error as it was before libFuzzer sent descriptor 2 to /dev/null.
int report_fd = 2;

[[noreturn]] void machine_fault(const char* what, const char* detail) {
    fail("%s %s: %s", what, detail, std::strerror(errno));
}

// Gives a directory its owner's read, write and search bits back: a run may
// leave one that even its owner may neither list nor change (a member that
// restores the mode 0444 of a directory), and a process that is not root --
// the extraction target runs as nobody -- could not empty it then.  Its
// owner may always change its mode.
void open_to_owner(const std::string& directory, const struct stat& st) {
    if ((st.st_mode & S_IRWXU) != S_IRWXU && ::chmod(directory.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
        machine_fault("cannot change the mode of", directory.c_str());
}

// Removes everything inside directory, depth first; symbolic links are
// removed, never followed.
void remove_contents(const std::string& directory) {
    struct stat st;
    if (::lstat(directory.c_str(), &st) != 0) machine_fault("cannot look at", directory.c_str());
    open_to_owner(directory, st);
    std::vector<std::string> names;
    DIR* d = ::opendir(directory.c_str());
    if (d == nullptr) machine_fault("cannot open", directory.c_str());
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
        const std::string path = directory + "/" + name;
        if (::lstat(path.c_str(), &st) != 0) machine_fault("cannot look at", path.c_str());
        if (S_ISDIR(st.st_mode)) {
            remove_contents(path);
            if (::rmdir(path.c_str()) != 0) machine_fault("cannot remove", path.c_str());
        } else if (::unlink(path.c_str()) != 0) {
            machine_fault("cannot remove", path.c_str());
        }
    }
}

void remove_private_directory() {
    if (directory_path.empty()) return;
    clear_directory(directory_path);
    ::rmdir(directory_path.c_str());
}

void add_close_fd_flag(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-close_fd_mask=", 15) == 0) return;
    extended_argv.assign(*argv, *argv + *argc);
    extended_argv.push_back(close_fd_flag);
    extended_argv.push_back(nullptr);
    *argc += 1;
    *argv = extended_argv.data();
}

void fix_environment() {
    ::setenv("TZ", "UTC", 1);
    ::setenv("LC_ALL", "C", 1);
    for (const char* name : {"DEXAR", "DEXAROPT", "LORVANE", "LORVANEOPT"}) ::unsetenv(name);
}

// A new session has no controlling terminal.  setsid fails for a process
// group leader (a fuzzer started straight from an interactive shell); then
// the terminal would still be reachable, and a password prompt would wait on
// it, so the target refuses to run.
void leave_terminal() {
    ::setsid();
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        ::close(tty);
        fail("a controlling terminal is still reachable; start the target with setsid "
             "(setsid -w ./fuzz_<name> ...)");
    }
}

void stdin_at_end() {
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) machine_fault("cannot open", "/dev/null");
    if (::dup2(null_fd, 0) < 0) machine_fault("cannot redirect", "standard input");
    ::close(null_fd);
}

}  // namespace

void prepare_process(int* argc, char*** argv) {
    const int copy = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0) report_fd = copy;
    add_close_fd_flag(argc, argv);
    fix_environment();
    leave_terminal();
    stdin_at_end();
    select_implementations(false);
}

void fail(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    ::dprintf(report_fd, "fuzz target: %s\n", text);
    std::abort();
}

const std::string& private_directory() {
    if (directory_path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dexar-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) machine_fault("cannot create", pattern.c_str());
        directory_path = buffer.data();
        std::atexit(remove_private_directory);
    }
    return directory_path;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) machine_fault("cannot create", path.c_str());
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            machine_fault("cannot write", path.c_str());
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) machine_fault("cannot close", path.c_str());
}

void clear_directory(const std::string& directory) { remove_contents(directory); }

}  // namespace fuzz
