// PREPARO's spine: the start-up sequence, the main screen, the main menu's key loop, saving
// with F4, the quit question and the program's exit statuses.
#pragma once

namespace zv::setup {

// Exit statuses of PREPARO.
inline constexpr int EXIT_DONE = 0;                // ended with Q
inline constexpr int EXIT_NO_DISPLAY_FILE = 1;     // DISPLAY.DEV cannot be opened (also: a
                                                   // device list with the wrong revision)
inline constexpr int EXIT_NO_PLOT_FILE = 2;        // PLOT.DEV cannot be opened
inline constexpr int EXIT_CONFIG_NOT_WRITTEN = 4;  // ZV.CFG cannot be written

// The banner printed above the revisions when a device list has the wrong revision line.
inline constexpr char BANNER[] = "PREPARO 1.0 - Zandrel Vuvu configuration set-up";

// Module state of the main flow.
struct MainFlow {
    int saved = 0;  // 1 once ZV.CFG has been written in this run; never cleared
};
extern MainFlow main_flow;

// The whole run: start-up, the device lists, ZV.CFG, the main menu. Returns the exit status.
int set_up_main();
void draw_main_screen();
void show_main_prompt();
// True when the key that answers the quit question is Y or y.
bool confirm_quit();
// The main menu's key loop; returns the exit status: EXIT_DONE after Q, or
// EXIT_CONFIG_NOT_WRITTEN once the failure to save has been shown.
int main_menu();

}  // namespace zv::setup
