// NOVAFORM's main flow: directory scan, backups, conversions and their messages.
#include "upgrade/upgrader.h"

#include <cctype>
#include <initializer_list>
#include <set>
#include <string_view>
#include <vector>

#include "platform/dos/directory.h"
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

// The run's record: the files the backup phase left alone, and whether the conversion
// phase has printed anything yet (its first message is set apart by an empty line).
struct UpgradeRun {
    std::FILE* console = nullptr;
    std::set<std::string> left_alone;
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
    if (models.empty()) {
        print_no_model_files(console);
        return 0;
    }
    for (const std::string& model : models) {
        const std::string model_path = join({dir, "/", model});
        if (is_new_layout(model_path)) {
            print(console,
                  join({"\n", quoted(model), " is already in the new layout: left as it is"}));
            run.left_alone.insert(model);
            continue;
        }
        const std::string backup = backup_name_for(model);
        print(console, join({"\nBackup ", quoted(model), " as ", quoted(backup)}));
        switch (dos::rename_no_replace(model_path, join({dir, "/", backup}))) {
            case dos::RenameResult::DONE:
                break;
            case dos::RenameResult::TARGET_EXISTS:
                print(console, join({"\n", quoted(backup), " already exists: ", quoted(model),
                                     " is left as it is and not converted"}));
                run.left_alone.insert(model);
                break;
            case dos::RenameResult::FAILED:
                print(console, join({"\nCannot rename ", quoted(model),
                                     ": it is left as it is and not converted"}));
                run.left_alone.insert(model);
                break;
        }
    }

    std::vector<std::string> backups = dos::find_files_with_extension(dir, BACKUP_EXTENSION);
    if (backups.empty()) {
        print_no_model_files(console);
        return 0;
    }
    for (const std::string& backup : backups) {
        const std::string model = model_name_for(backup);
        if (dos::name_exists(join({dir, "/", model}))) {
            // Its model file is still there (told above, or written by this run from another
            // backup of the same name in a different case): the backup stays a backup.
            if (run.left_alone.count(model) == 0) {
                print_conversion(run, join({"\n", quoted(model), " already exists: ",
                                            quoted(backup), " is not converted"}));
            }
            continue;
        }
        print_conversion(run, join({"\nConvert ", quoted(model)}));
        switch (convert_model_file(dir, backup, model)) {
            case ConvertResult::CONVERTED:
                break;
            case ConvertResult::BACKUP_UNREADABLE:
                print(console, join({"\nError in accessing zv model file: ", backup}));
                return 0;
            case ConvertResult::CANNOT_CREATE:
                print(console, join({"\nError in accessing zv model file: ", model}));
                return 0;
            case ConvertResult::WRITE_FAILED:
                print(console, join({"\nError in writing zv model file: ", model, ", its backup ",
                                     quoted(backup), " is kept"}));
                return 0;
            case ConvertResult::MODEL_EXISTS:
                print(console, join({"\n", quoted(model), " appeared meanwhile: ", quoted(backup),
                                     " is not converted"}));
                break;
        }
    }
    print(console, "\n");
    return 0;
}

}  // namespace zv::upgrade
