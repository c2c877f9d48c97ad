// The end of the program when a device list file does not begin with the revision tag this
// program reads: the screen is cleared, the banner and both revisions go to standard output,
// and after a key (left unread) the program ends with exit status 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "setup/device_list.h"
#include "setup/main_menu.h"
#include "setup/screen/text_screen.h"

namespace zv::setup {

namespace {

// Standard output is the console unless it has been redirected, as under DOS.
void write_standard_output(const std::string& text) {
    if (isatty(STDOUT_FILENO)) {
        textscreen::console_write(text.c_str());
    } else {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace

void revision_mismatch(const char* first_line) {
    textscreen::clear_screen();
    write_standard_output(std::string(BANNER) + "\n");
    write_standard_output("Text file revision (" + std::string(first_line) + ")\n");
    write_standard_output("Program revision (" + std::string(REVISION_TAG) + ")\n");
    write_standard_output("Program aborted ...");
    textscreen::wait_for_key();
    std::exit(EXIT_NO_DISPLAY_FILE);
}

}  // namespace zv::setup
