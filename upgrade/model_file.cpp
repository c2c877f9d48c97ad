// One backup file converted into a new model file, written safely beside it.
#include "upgrade/model_file.h"

#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/dos/directory.h"
#include "platform/dos/file.h"
#include "upgrade/dispatcher.h"
#include "upgrade/model_stream.h"

namespace zv::upgrade {

namespace {

constexpr std::size_t STDIO_BUFFER_BYTES = 1 << 16;
constexpr int TEMP_NAME_TRIES = 100;

// The temporary file being written, for the signal handler to remove. Plain bytes and a
// flag, since a handler may only read what is async-signal-safe.
struct TemporaryFile {
    char path[4096] = {};
    volatile std::sig_atomic_t present = 0;
};
TemporaryFile temporary;

void remove_temporary_and_end(int signal_number) {
    if (temporary.present) unlink(temporary.path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void note_temporary(const std::string& path) {
    if (path.size() >= sizeof temporary.path) return;  // no cleanup for absurd paths
    std::memcpy(temporary.path, path.c_str(), path.size() + 1);
    temporary.present = 1;
}

// Creates the hidden temporary file that becomes the new model file:
// ".novaform-<pid>-<n>.tmp", short whatever the model file's name. Hidden names are never
// matched by the model file search.
bool create_temporary(dos::DosFile& out, const std::string& dir, std::string& temp_path) {
    for (int n = 0; n < TEMP_NAME_TRIES; ++n) {
        temp_path = dir;
        temp_path.append("/.novaform-")
            .append(std::to_string(getpid()))
            .append("-")
            .append(std::to_string(n))
            .append(".tmp");
        if (dos::create_new(out, temp_path, dos::FileMode::TEXT)) return true;
        if (!dos::name_exists(temp_path)) return false;  // not a name clash: give up
    }
    return false;
}

}  // namespace

void install_signal_cleanup() {
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal_number, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    // A console that nobody reads any more (a closed pipe) must not end the run between
    // its renames and its conversions: the messages are lost, the work is still done.
    std::signal(SIGPIPE, SIG_IGN);
}

bool is_new_layout(const std::string& path) {
    dos::ScopedFile owner;
    dos::DosFile& in = owner.file;
    if (!dos::open_read(in, path, dos::FileMode::TEXT)) return false;
    char line[LINE_BUFFER_BYTES];
    dos::read_line(in, line, sizeof line);
    return std::strncmp(line, NEW_HEADER_PREFIX, std::strlen(NEW_HEADER_PREFIX)) == 0;
}

ConvertResult convert_model_file(const std::string& dir, const std::string& backup_name,
                                 const std::string& new_name) {
    const std::string backup_path = dir + "/" + backup_name;
    const std::string new_path = dir + "/" + new_name;
    dos::ScopedFile in_owner;
    dos::DosFile& in = in_owner.file;
    if (!dos::open_read(in, backup_path, dos::FileMode::TEXT)) {
        return ConvertResult::BACKUP_UNREADABLE;
    }
    if (dos::name_exists(new_path)) return ConvertResult::MODEL_EXISTS;
    dos::ScopedFile out_owner;
    dos::DosFile& out = out_owner.file;
    std::string temp_path;
    if (!create_temporary(out, dir, temp_path)) return ConvertResult::CANNOT_CREATE;
    note_temporary(temp_path);
    // Large buffers, and no stream locking: one thread reads and writes these files byte by
    // byte through the file layer.
    std::setvbuf(in.fp, nullptr, _IOFBF, STDIO_BUFFER_BYTES);
    std::setvbuf(out.fp, nullptr, _IOFBF, STDIO_BUFFER_BYTES);
    __fsetlocking(in.fp, FSETLOCKING_BYCALLER);
    __fsetlocking(out.fp, FSETLOCKING_BYCALLER);
    // The new model file keeps the permissions the model file had.
    struct stat st {};
    if (fstat(fileno(in.fp), &st) == 0) fchmod(fileno(out.fp), st.st_mode & 07777);

    ModelStream stream;
    start_stream(stream, in, out);
    convert_model_stream(stream);

    // A failed read looks like the end of the input; the file written would be cut short.
    bool read_ok = std::ferror(in.fp) == 0;
    in_owner.close();
    bool written = out_owner.close();
    ConvertResult result = ConvertResult::CONVERTED;
    if (!read_ok) {
        result = ConvertResult::BACKUP_UNREADABLE;
    } else if (!written) {
        result = ConvertResult::WRITE_FAILED;
    } else {
        switch (dos::rename_no_replace(temp_path, new_path)) {
            case dos::RenameResult::DONE:
                temporary.present = 0;
                return ConvertResult::CONVERTED;
            case dos::RenameResult::TARGET_EXISTS:
                result = ConvertResult::MODEL_EXISTS;
                break;
            case dos::RenameResult::FAILED:
                result = ConvertResult::CANNOT_CREATE;
                break;
        }
    }
    unlink(temp_path.c_str());
    temporary.present = 0;
    return result;
}

}  // namespace zv::upgrade
