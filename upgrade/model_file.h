// Converting one backup file into a new model file on disk. The new file is written under
// a hidden temporary name (".novaform-<pid>-<n>.tmp") beside it and given its model name
// only once it is complete, and only if that name is still free, so no existing file is
// ever replaced and an incomplete model file never appears.
#pragma once

#include <string>

namespace zv::upgrade {

enum class ConvertResult {
    CONVERTED,
    BACKUP_UNREADABLE,  // the backup file cannot be opened, or a read of it failed
    CANNOT_CREATE,      // the new model file cannot be created
    WRITE_FAILED,       // the new model file could not be written completely
    MODEL_EXISTS,       // a file of the new model file's name exists; nothing written
};

// Converts `dir`/`backup_name` into `dir`/`new_name`. On every result but CONVERTED no new
// file is left behind; the backup file is never changed.
ConvertResult convert_model_file(const std::string& dir, const std::string& backup_name,
                                 const std::string& new_name);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary file being written before
// the program ends, and turns a write past the file size limit into a failed write (instead
// of SIGXFSZ ending the program), so that no half-written file is ever left behind.
void install_signal_cleanup();

// True if the file's first line begins with the new header, so that it needs no upgrade.
bool is_new_layout(const std::string& path);

}  // namespace zv::upgrade
