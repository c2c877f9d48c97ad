// NOVAFORM's main flow: the start lines, the backup phase (every model file renamed to its
// backup name) and the conversion phase (every backup file converted back into a model file
// in the new layout), with every message on the console.
#pragma once

#include <cstdio>
#include <string>

namespace zv::upgrade {

// The backup name of a model file: its name with "O" appended, in the case of the last
// letter of its extension (MODEL.ZV gives MODEL.ZVO, model.zv gives model.zvo).
std::string backup_name_for(const std::string& model_name);
// The model file name of a backup file: its name without the last character.
std::string model_name_for(const std::string& backup_name);

// Upgrades every model file in `dir`, printing to `console` the names as they stand in the
// directory and the reason of every failure to standard error. Returns the program's exit
// status: 0 when every model file was converted or left as already new, 1 when any file was
// left unconverted because of an error or an existing name.
int run_upgrade(const std::string& dir, std::FILE* console);

}  // namespace zv::upgrade
