// Device list reader on arbitrary bytes after the revision line: the tables stay within their
// limits, every text fits a line read, and the layout is what the selection screen expects.
#include <string>

#include "setup/device_list.h"
#include "work_dir.h"

using namespace zv::setup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_work_dir();
    // A wrong revision line ends the program by design, so every input gets the right one.
    std::string bytes = std::string(REVISION_TAG) + "\r\n";
    bytes.append(reinterpret_cast<const char*>(data), size);
    put_file("FUZZ.DEV", bytes.data(), bytes.size());
    DeviceList list;
    int groups = load_device_list("FUZZ.DEV", list);
    FUZZ_CHECK(groups >= 0 && groups <= MAX_GROUPS);
    FUZZ_CHECK(list.group_count == groups &&
               list.groups.size() == static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        const DeviceGroup& group = list.groups[g];
        FUZZ_CHECK(group.entry_count >= 1 && group.entry_count <= MAX_ENTRIES);
        FUZZ_CHECK(group.left_column == 5 + 12 * (g % GROUPS_PER_SCREEN));
        FUZZ_CHECK(group.bottom_row - 14 == (group.entry_count < 7 ? group.entry_count : 6));
        FUZZ_CHECK(group.title.size() < DEV_LINE_LIMIT);
        for (const auto& entry : group.entries) {
            FUZZ_CHECK(entry.label.size() < DEV_LINE_LIMIT);
            FUZZ_CHECK(entry.device_name.size() < DEV_LINE_LIMIT);
            FUZZ_CHECK(entry.selection_mark == 0);
            for (const auto& line : entry.description) FUZZ_CHECK(line.size() < DEV_LINE_LIMIT);
        }
    }
    return 0;
}
