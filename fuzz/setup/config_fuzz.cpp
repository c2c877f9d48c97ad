// ZV.CFG reader on arbitrary bytes: every field stays within its bounds, and what is read
// is read back the same after it has been written out (see below for the two
// kinds of names that do not come back).
#include <cstring>
#include <string>

#include "setup/config.h"
#include "work_dir.h"

using namespace zv::setup;

namespace {

void check_list(const SelectionList& list) {
    FUZZ_CHECK(list.count >= 0 && list.count <= list.capacity);
    FUZZ_CHECK(strnlen(list.summary, SUMMARY_BYTES) == static_cast<std::size_t>(10 * list.count));
    for (int k = 0; k < list.count; ++k) FUZZ_CHECK(strnlen(list.slots[k], SLOT_BYTES) < 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_work_dir();
    put_file(CONFIG_FILE, data, size);
    setup_settings = SetupSettings{};
    read_config();
    check_list(setup_settings.display_selection);
    check_list(setup_settings.output_selection);
    for (auto* value : setup_settings.display_attributes) FUZZ_CHECK(value == YES || value == NO);

    // A name that begins with a blank comes back without it (the reader skips blanks after
    // the colon), and one that ends with a CR loses it to the line end cut; every other file
    // reads back the same.
    for (const SelectionList* list :
         {&setup_settings.display_selection, &setup_settings.output_selection}) {
        for (int k = 0; k < list->count; ++k) {
            std::size_t n = strnlen(list->slots[k], SLOT_BYTES);
            if (list->slots[k][0] == ' ' || (n > 0 && list->slots[k][n - 1] == '\r')) return 0;
        }
    }
    const SetupSettings first = setup_settings;
    const std::string text = config_text();
    put_file(CONFIG_FILE, text.data(), text.size());
    setup_settings = SetupSettings{};
    read_config();
    FUZZ_CHECK(config_text() == text);
    FUZZ_CHECK(std::strcmp(first.display_selection.summary,
                           setup_settings.display_selection.summary) == 0);
    FUZZ_CHECK(
        std::strcmp(first.output_selection.summary, setup_settings.output_selection.summary) == 0);
    return 0;
}
