// Screen back-end: start (settings copy, device scale, video programming, page clearing),
// pen selection and the line entry.
#include "driver/backends/screen.h"

#include <algorithm>
#include <vector>

#include "driver/backends/output_target.h"
#include "driver/graph_file.h"
#include "platform/video/bios.h"

namespace zv::driver {

ScreenState screen_state;
ScreenEnvironment screen_environment;

video::VideoMachine& screen_machine() {
    return screen_environment.machine ? *screen_environment.machine : video::the_machine();
}

unsigned floor_log2(std::uint16_t n) {
    unsigned halvings = 0;
    while (n != 0) {
        n >>= 1;
        ++halvings;
    }
    return halvings == 0 ? 0 : halvings - 1;
}

void screen_start(UnitKind kind) {
    ScreenState& st = screen_state;
    st.s = kind == UnitKind::SCREEN_LOW ? screen_settings.low : screen_settings.high;
    st.max_x = static_cast<std::uint16_t>(st.s.PIXELPERBYTE * st.s.BYTEPERROW - 1);
    st.pixel_shift = floor_log2(st.s.PIXELPERBYTE);
    st.page_shift = floor_log2(st.s.NUMGRAFPAGE);
    st.page_size_shift = floor_log2(st.s.GRAFPAGESIZE);
    st.current_colour = 0;
    device_scale.x_mul = st.max_x;
    device_scale.x_div = 10000;
    device_scale.y_mul = static_cast<std::uint16_t>(4 * st.s.VERSCRLEN);
    device_scale.y_div = 30000;
    if (screen_environment.allow_window) {
        screen_prepare_window();
        video::live_view_attach(screen_environment.view, screen_machine());
    }
    program_video();
    clear_graphics_pages();
}

void program_video() {
    ScreenState& st = screen_state;
    video::VideoMachine& m = screen_machine();
    video::Int10Registers regs;
    regs.ah = 0x0F;
    video::bios_video_service(m, regs);
    st.saved_video_mode = regs.al;
    regs = {};
    regs.ah = 0x00;
    regs.al = st.s.BIOSMODE;
    video::bios_video_service(m, regs);
    if (st.s.MODEREG == 0) return;
    const int n = st.s.EGAMODE == 1 ? 24 : 15;
    video::port_out(m, st.s.MODEREG, st.s.MODE & 0xF7);
    if (st.s.XMODEREG != 0) video::port_out(m, st.s.XMODEREG, st.s.XMODE);
    video::port_out(m, st.s.COLREG, st.s.COLOR);
    for (int i = n; i >= 0; --i) {
        video::port_out(m, st.s.CRTCREG, static_cast<std::uint8_t>(i));
        video::port_out(m, static_cast<std::uint16_t>(st.s.CRTCREG + 1), st.s.crtc_registers[i]);
    }
    video::port_out(m, st.s.MODEREG, st.s.MODE);
}

namespace {

// Above this many byte writes the pages are cleared through a map of video memory, each
// byte once: only bytes of A0000h-BFFFFh can hold anything, and a zero written twice
// leaves what a zero written once leaves, so the outcome is the same without the long loop
// that a file with thousands of pages would otherwise ask for.
constexpr std::uint64_t LITERAL_CLEAR_LIMIT = 1u << 22;

}  // namespace

void clear_graphics_pages() {
    const ScreenState& st = screen_state;
    video::VideoMachine& m = screen_machine();
    const std::uint16_t count = static_cast<std::uint16_t>(st.s.GRAFPAGESIZE * 16u);
    auto page_paragraph = [&](unsigned k) {
        return static_cast<std::uint16_t>(st.s.GRAFBASE + k * st.s.GRAFPAGESIZE);
    };
    if (static_cast<std::uint64_t>(st.s.NUMGRAFPAGE) * count <= LITERAL_CLEAR_LIMIT) {
        for (unsigned k = 0; k < st.s.NUMGRAFPAGE; ++k) {
            const std::uint16_t paragraph = page_paragraph(k);
            for (unsigned offset = 0; offset < count; ++offset) {
                video::memory_write(m, paragraph, static_cast<std::uint16_t>(offset), 0);
            }
        }
        return;
    }
    // Each page covers [start, start + count) of the 1 MB address space, wrapping at its end;
    // mark the part of it inside video memory, then clear each marked byte once.
    std::vector<int> marks(video::VIDEO_MEMORY_BYTES + 1, 0);
    auto mark = [&](std::uint32_t lo, std::uint32_t hi) {
        lo = std::max(lo, video::VIDEO_MEMORY_START);
        hi = std::min(hi, video::VIDEO_MEMORY_START + video::VIDEO_MEMORY_BYTES);
        if (lo >= hi) return;
        ++marks[lo - video::VIDEO_MEMORY_START];
        --marks[hi - video::VIDEO_MEMORY_START];
    };
    for (unsigned k = 0; k < st.s.NUMGRAFPAGE; ++k) {
        const std::uint32_t start = video::linear_address(page_paragraph(k), 0);
        const std::uint32_t end = start + count;
        mark(start, std::min<std::uint32_t>(end, 0x100000));
        if (end > 0x100000) mark(0, end - 0x100000);
    }
    int depth = 0;
    for (std::uint32_t rel = 0; rel < video::VIDEO_MEMORY_BYTES; ++rel) {
        depth += marks[rel];
        if (depth == 0) continue;
        const std::uint32_t linear = video::VIDEO_MEMORY_START + rel;
        video::memory_write(m, static_cast<std::uint16_t>(linear >> 4),
                            static_cast<std::uint16_t>(linear & 0xF), 0);
    }
}

void screen_select_pen(std::uint8_t pen) {
    const int ncol = screen_state.s.colour_count;
    const int colour = ncol - 1 - std::min<int>(pen, ncol - 2);
    screen_state.current_colour = static_cast<std::uint8_t>(colour);
}

void screen_line(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                 PenAction action) {
    if (action == PenAction::MOVE) return;
    const std::uint8_t colour = action == PenAction::DRAW ? screen_state.current_colour : 0;
    const std::uint16_t bottom = screen_state.s.VERSCRLEN;
    screen_draw_line(static_cast<std::int16_t>(x0), static_cast<std::int16_t>(bottom - y0),
                     static_cast<std::int16_t>(x1), static_cast<std::int16_t>(bottom - y1), colour);
}

// The snapshot (-o or SNAPSHOT), or the PNG beside the graph file when no window shows the
// picture; "" when only a window does.
std::string screen_output_place() {
    std::string snapshot = output_name(screen_settings.snapshot);
    if (snapshot.empty() && !screen_environment.view.reachable) snapshot = graph_file_name + ".png";
    return snapshot;
}

const Backend screen_backend = {
    "screen",
    {reset_screen_settings, begin_screen_parameters, screen_parameter_line, end_screen_parameters},
    {screen_start, screen_line, screen_select_pen, screen_finish},
    screen_output_place,
};

}  // namespace zv::driver
