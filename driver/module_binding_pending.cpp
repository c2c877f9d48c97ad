// Stand-in for the device module loader until it is built (driver/backends/ replaces this
// file): a plotter or printer device ends the run with a clear message and error 1.
#include <string>

#include "driver/errors.h"
#include "driver/module_binding.h"
#include "platform/dos/console.h"

namespace zv::driver {

namespace {

[[noreturn]] void not_built(const char* name) {
    std::string line = "Device modules are not built yet: ";
    line += name ? name : "";
    dos::console_write_line(line.c_str());
    report_error(name, ERR_FILE_NOT_FOUND);
    end_program(100 + ERR_FILE_NOT_FOUND);
}

}  // namespace

void bind_vector_module(const char* name) {
    not_built(name);
}
void bind_raster_module(const char* name) {
    not_built(name);
}

}  // namespace zv::driver
