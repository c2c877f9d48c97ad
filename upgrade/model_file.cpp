// One backup file converted into a new model file, written safely beside it.
#include "upgrade/model_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/dos/directory.h"
#include "platform/dos/exit_cleanup.h"
#include "platform/dos/file.h"
#include "platform/dos/replace_file.h"
#include "upgrade/dispatcher.h"
#include "upgrade/model_stream.h"

namespace zv::upgrade {

namespace {

constexpr std::size_t STDIO_BUFFER_BYTES = 1 << 16;

// The new model file being written. Its temporary's path is in the cleanup registry when it
// fits there; the handler also removes it by the record's own buffer for any longer path.
dos::ReplaceFile conversion;

void remove_temporary_and_end(int signal_number) {
    dos::run_exit_cleanup();
    if (conversion.temp_path[0] != '\0') unlink(conversion.temp_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

std::string reason_of(int error) {
    return std::strerror(error);
}

// Opens a model or backup file for reading without ever blocking: a FIFO or a device of that
// name is refused rather than waited on, as is anything but a regular file.
bool open_model_for_reading(dos::DosFile& file, const std::string& path, std::string& reason) {
    if (dos::open_read(file, path, dos::FileMode::TEXT, dos::OpenKind::REGULAR_FILE)) return true;
    reason = dos::open_error_text(errno);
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

ModelKind probe_model_file(const std::string& path, std::string& reason) {
    dos::DosFile in;
    if (!open_model_for_reading(in, path, reason)) return ModelKind::UNREADABLE;
    char line[LINE_BUFFER_BYTES];
    errno = 0;
    dos::read_line(in, line, sizeof line);
    bool failed = std::ferror(in.fp) != 0;
    int error = errno != 0 ? errno : EIO;
    dos::close(in);
    if (failed) {
        reason = reason_of(error);
        return ModelKind::UNREADABLE;
    }
    return std::strncmp(line, NEW_HEADER_PREFIX, std::strlen(NEW_HEADER_PREFIX)) == 0
               ? ModelKind::NEW_LAYOUT
               : ModelKind::OLD_LAYOUT;
}

ConvertResult convert_model_file(const std::string& dir, const std::string& backup_name,
                                 const std::string& new_name, std::string& reason) {
    const std::string backup_path = dir + "/" + backup_name;
    const std::string new_path = dir + "/" + new_name;
    dos::DosFile in;
    if (!open_model_for_reading(in, backup_path, reason)) return ConvertResult::BACKUP_UNREADABLE;
    if (dos::name_exists(new_path)) {
        dos::close(in);
        reason = reason_of(EEXIST);
        return ConvertResult::MODEL_EXISTS;
    }
    // The new model file keeps the permissions the model file had.
    struct stat st {};
    mode_t permissions = fstat(fileno(in.fp), &st) == 0 ? st.st_mode & 07777 : 0644;
    // The stream writes the bytes as they stand on disk (CR LF line ends of its own), so the
    // new file takes them unchanged.
    if (int error = dos::begin_replace(conversion, new_path, dos::FileMode::BINARY, permissions)) {
        dos::close(in);
        reason = reason_of(error);
        return ConvertResult::CANNOT_CREATE;
    }
    // The stream hands the file layer large blocks; the stdio buffers only pass them on, and
    // one thread uses these files, so no stream locking.
    std::setvbuf(in.fp, nullptr, _IOFBF, STDIO_BUFFER_BYTES);
    std::setvbuf(conversion.file.fp, nullptr, _IOFBF, STDIO_BUFFER_BYTES);
    __fsetlocking(in.fp, FSETLOCKING_BYCALLER);
    __fsetlocking(conversion.file.fp, FSETLOCKING_BYCALLER);

    auto stream = std::make_unique<ModelStream>();
    start_stream(*stream, in, conversion.file);
    stream->replacement = &conversion;
    convert_model_stream(*stream);
    dos::close(in);

    // A failed read looks like the end of the input; the file written would be cut short.
    if (stream->read_error != 0) {
        dos::abandon_replace(conversion);
        reason = reason_of(stream->read_error);
        return ConvertResult::BACKUP_UNREADABLE;
    }
    if (stream->write_error != 0) {
        dos::abandon_replace(conversion);
        reason = reason_of(stream->write_error);
        return ConvertResult::WRITE_FAILED;
    }
    int error = dos::commit_replace(conversion, dos::ReplaceMode::KEEP_EXISTING);
    if (error == 0 || conversion.renamed) {
        // A directory that could not be synced after the rename still holds the new file.
        if (error != 0) reason = reason_of(error);
        return ConvertResult::CONVERTED;
    }
    reason = reason_of(error);
    return error == EEXIST ? ConvertResult::MODEL_EXISTS : ConvertResult::WRITE_FAILED;
}

}  // namespace zv::upgrade
