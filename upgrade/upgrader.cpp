// NOVAFORM's main flow: directory scan, backups, conversions and their messages.
#include "upgrade/upgrader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string_view>
#include <vector>

#include "platform/dos/directory.h"
#include "platform/dos/replace_file.h"
#include "upgrade/model_file.h"
#include "upgrade/version.h"

namespace zv::upgrade {

namespace {

constexpr char MODEL_EXTENSION[] = "zv";
constexpr char BACKUP_EXTENSION[] = "zvo";

void print(std::FILE* console, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), console);
    std::fflush(console);
}

// Joins the parts of a message by appending them.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

std::string quoted(const std::string& name) {
    return join({"<", name, ">"});
}

// The run's record: the files the backup phase left alone, the backups an earlier run left
// without their model file, how many files this run could not convert, and whether the
// conversion phase has printed anything yet (its first message is set apart by an empty
// line).
struct UpgradeRun {
    std::FILE* console = nullptr;
    std::set<std::string> left_alone;
    std::set<std::string> resumed;
    int failures = 0;
    bool conversion_started = false;
};

void print_conversion(UpgradeRun& run, const std::string& text) {
    if (!run.conversion_started) {
        run.conversion_started = true;
        print(run.console, join({"\n", text}));
    } else {
        print(run.console, text);
    }
}

void print_no_model_files(std::FILE* console) {
    print(console, "\nCurrent directory does not contain ZV model files.\n");
}

// A file left unconverted: counted, and the system's reason on standard error.
void fail(UpgradeRun& run, const std::string& name, const std::string& reason) {
    ++run.failures;
    std::fflush(run.console);
    std::fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, name.c_str(), reason.c_str());
}

std::string path_in(const std::string& dir, const std::string& name) {
    return join({dir, "/", name});
}

// Backup phase: every model file is looked at first (an unreadable one is reported and left
// as it is before anything is renamed), then renamed to its backup name.
void back_up_models(UpgradeRun& run, const std::string& dir,
                    const std::vector<std::string>& models) {
    std::vector<ModelKind> kinds;
    std::vector<std::string> reasons(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        kinds.push_back(probe_model_file(path_in(dir, models[i]), reasons[i]));
    }
    bool renamed_any = false;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const std::string& model = models[i];
        if (kinds[i] == ModelKind::UNREADABLE) {
            print(run.console, join({"\nError in accessing zv model file: ", model}));
            run.left_alone.insert(model);
            fail(run, model, reasons[i]);
            continue;
        }
        if (kinds[i] == ModelKind::NEW_LAYOUT) {
            print(run.console,
                  join({"\n", quoted(model), " is already in the new layout: left as it is"}));
            run.left_alone.insert(model);
            continue;
        }
        const std::string backup = backup_name_for(model);
        print(run.console, join({"\nBackup ", quoted(model), " as ", quoted(backup)}));
        errno = 0;
        switch (dos::rename_no_replace(path_in(dir, model), path_in(dir, backup))) {
            case dos::RenameResult::DONE:
                renamed_any = true;
                break;
            case dos::RenameResult::TARGET_EXISTS:
                print(run.console, join({"\n", quoted(backup), " already exists: ", quoted(model),
                                         " is left as it is and not converted"}));
                run.left_alone.insert(model);
                fail(run, backup, std::strerror(EEXIST));
                break;
            case dos::RenameResult::FAILED: {
                int error = errno != 0 ? errno : EIO;
                print(run.console, join({"\nCannot rename ", quoted(model),
                                         ": it is left as it is and not converted"}));
                run.left_alone.insert(model);
                fail(run, model, std::strerror(error));
                break;
            }
        }
    }
    // The backups stand on disk before any model file is written anew.
    if (renamed_any) {
        if (int error = dos::sync_parent_directory(path_in(dir, "."))) {
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, dir.c_str(), std::strerror(error));
        }
    }
}

// Conversion phase: every backup whose model file is missing becomes a model file again.
void convert_backups(UpgradeRun& run, const std::string& dir,
                     const std::vector<std::string>& backups) {
    for (const std::string& backup : backups) {
        const std::string model = model_name_for(backup);
        if (dos::name_exists(path_in(dir, model))) {
            // Its model file is still there (told above, or written by this run from another
            // backup of the same name in a different case): the backup stays a backup.
            if (run.left_alone.count(model) == 0) {
                print_conversion(run, join({"\n", quoted(model), " already exists: ",
                                            quoted(backup), " is not converted"}));
                fail(run, backup, std::strerror(EEXIST));
            }
            continue;
        }
        print_conversion(run, join({"\nConvert ", quoted(model)}));
        if (run.resumed.count(backup) != 0) {
            print(run.console, join({"\n", quoted(backup),
                                     " was left by an earlier run without its model file: "
                                     "converted again"}));
        }
        std::string reason;
        switch (convert_model_file(dir, backup, model, reason)) {
            case ConvertResult::CONVERTED:
                // Written, but the directory could not be synced after it.
                if (!reason.empty()) {
                    std::fprintf(stderr, "%s: %s: %s\n", PROGRAM_NAME, model.c_str(),
                                 reason.c_str());
                }
                break;
            case ConvertResult::BACKUP_UNREADABLE:
                print(run.console, join({"\nError in accessing zv model file: ", backup}));
                fail(run, backup, reason);
                break;
            case ConvertResult::CANNOT_CREATE:
                print(run.console, join({"\nError in accessing zv model file: ", model}));
                fail(run, model, reason);
                break;
            case ConvertResult::WRITE_FAILED:
                print(run.console, join({"\nError in writing zv model file: ", model,
                                         ", its backup ", quoted(backup), " is kept"}));
                fail(run, model, reason);
                break;
            case ConvertResult::MODEL_EXISTS:
                print(run.console, join({"\n", quoted(model), " appeared meanwhile: ",
                                         quoted(backup), " is not converted"}));
                fail(run, backup, reason);
                break;
        }
    }
}

}  // namespace

std::string backup_name_for(const std::string& model_name) {
    char last = model_name.empty() ? 'V' : model_name.back();
    return join({model_name, std::islower(static_cast<unsigned char>(last)) ? "o" : "O"});
}

std::string model_name_for(const std::string& backup_name) {
    return backup_name.substr(0, backup_name.empty() ? 0 : backup_name.size() - 1);
}

int run_upgrade(const std::string& dir, std::FILE* console) {
    UpgradeRun run;
    run.console = console;
    print(console, join({"\n", BANNER}));
    print(console, "\nUpgrades ZV model files compatible with Zandrel version 1.6 and lower");
    print(console, "\nto Zandrel plus 1.1 and higher\n");

    std::vector<std::string> models = dos::find_files_with_extension(dir, MODEL_EXTENSION);
    // Backups whose model file is missing were left by an interrupted earlier run: they are
    // converted again, also when the directory holds no model file at all any more.
    for (const std::string& backup : dos::find_files_with_extension(dir, BACKUP_EXTENSION)) {
        if (!dos::name_exists(path_in(dir, model_name_for(backup)))) run.resumed.insert(backup);
    }
    if (models.empty() && run.resumed.empty()) {
        print_no_model_files(console);
        return 0;
    }
    back_up_models(run, dir, models);
    convert_backups(run, dir, dos::find_files_with_extension(dir, BACKUP_EXTENSION));
    print(console, "\n");
    return run.failures == 0 ? 0 : 1;
}

}  // namespace zv::upgrade
