// PREPARO's spine: the start-up sequence, the main screen, the main menu's key loop, saving
// with F4, the quit question and the program's exit statuses.
#pragma once

#include <string>

namespace zv::setup {

// Exit statuses of PREPARO.
inline constexpr int EXIT_DONE = 0;                // ended with Q
inline constexpr int EXIT_NO_DISPLAY_FILE = 1;     // DISPLAY.DEV cannot be opened (also: a
                                                   // device list with the wrong revision)
inline constexpr int EXIT_NO_PLOT_FILE = 2;        // PLOT.DEV cannot be opened
inline constexpr int EXIT_CONFIG_NOT_WRITTEN = 4;  // ZV.CFG could not be written: the last
                                                   // save failed and the settings were left
                                                   // unsaved

// The banner printed above the revisions when a device list has the wrong revision line.
inline constexpr char BANNER[] = "PREPARO 1.0 - Zandrel Vuvu configuration set-up";

// The notice the main prompt shows while ZV.CFG holds the settings as they are.
inline constexpr char SAVED_NOTICE[] = "ZV.CFG saved";

// Module state of the main flow.
struct MainFlow {
    int saved = 0;           // 1 once ZV.CFG has been written in this run
    std::string saved_text;  // the settings as last written (config_text)
    int save_error = 0;      // errno of the last save if it failed, else 0
};
extern MainFlow main_flow;

// True when ZV.CFG has been written in this run and the settings have not changed since.
bool settings_saved();

// The whole run: start-up, the device lists, ZV.CFG, the main menu. Returns the exit status.
int set_up_main();
void draw_main_screen();
void show_main_prompt();
// True when the key that answers the quit question is Y or y.
bool confirm_quit();
// F4: writes ZV.CFG; on success the main prompt says so, on failure the ERROR box gives the
// reason and the set-up goes on.
void save_config();
// The main menu's key loop; returns the exit status after Q: EXIT_DONE, or
// EXIT_CONFIG_NOT_WRITTEN when the last save failed and the settings are not in ZV.CFG.
int main_menu();

}  // namespace zv::setup
