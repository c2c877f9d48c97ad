// Converting one backup file into a new model file on disk, and looking at a model file before
// anything is renamed. The new file is written through the safe replacement helper: a hidden
// temporary beside it, synced to disk and given its model name only once it is complete, and
// only if that name is still free, so no existing file is ever replaced and an incomplete
// model file never appears, not even after a crash.
#pragma once

#include <string>

namespace zv::upgrade {

enum class ConvertResult {
    CONVERTED,
    BACKUP_UNREADABLE,  // the backup file cannot be opened, or a read of it failed
    CANNOT_CREATE,      // the new model file cannot be created (or named)
    WRITE_FAILED,       // the new model file could not be written completely
    MODEL_EXISTS,       // a file of the new model file's name exists; nothing written
};

// Converts `dir`/`backup_name` into `dir`/`new_name`. On every result but CONVERTED no new
// file is left behind and `reason` says why (the system's words for the errno); the backup
// file is never changed.
ConvertResult convert_model_file(const std::string& dir, const std::string& backup_name,
                                 const std::string& new_name, std::string& reason);

// What a model file is, found by reading its first line.
enum class ModelKind {
    OLD_LAYOUT,  // to be backed up and converted
    NEW_LAYOUT,  // its first line begins with the new header: needs no upgrade
    UNREADABLE,  // cannot be opened or read, or is no regular file
};
ModelKind probe_model_file(const std::string& path, std::string& reason);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary file being written before
// the program ends, and turns a write past the file size limit into a failed write (instead
// of SIGXFSZ ending the program), so that no half-written file is ever left behind. A
// console write to a closed pipe fails quietly instead of ending the program (SIGPIPE).
void install_signal_cleanup();

}  // namespace zv::upgrade
