// The display attributes screen: the four Yes/No values of the main screen become editable,
// the one under the cursor shown in attr_selected.
#pragma once

namespace zv::setup {

struct AttributesScreen {
    int current = 0;  // 0 Use Color, 1 Slow Redisplay, 2 Solid Line Headings, 3 Bottom Prompt
};
extern AttributesScreen attributes_screen;

// The screen and its key loop; returns to the main menu on Esc.
void attributes_menu();
// Rewrites the value of attribute `index` on row 3 + index.
void show_attribute_value(int index, bool highlighted);

}  // namespace zv::setup
