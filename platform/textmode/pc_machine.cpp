// The BIOS and hardware behaviour that every machine shares: the two text memories, the video
// mode and cursor of the BIOS, the equipment word, the ports and the BIOS teletype used for
// console output. The machines add their keyboard, their exit list and their way of showing
// the page.
#include "platform/textmode/pc_machine.h"

namespace zv::textmode {

namespace {
constexpr int PAGE_BYTES_HERE = 4000;
constexpr int ROW_BYTES_HERE = 160;

void blank(std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        bytes[i] = 0x20;
        bytes[i + 1] = 0x07;
    }
}
}  // namespace

PcMachine::PcMachine() {
    blank(colour_memory_.data(), colour_memory_.size());
    blank(mono_memory_.data(), mono_memory_.size());
}

std::uint8_t* PcMachine::memory_at(FarAddress address) {
    std::uint32_t linear = static_cast<std::uint32_t>(address.segment) * 16 + address.offset;
    std::uint32_t colour = static_cast<std::uint32_t>(COLOUR_TEXT_SEGMENT) * 16;
    std::uint32_t mono = static_cast<std::uint32_t>(MONO_TEXT_SEGMENT) * 16;
    if (linear >= colour && linear < colour + COLOUR_MEMORY_BYTES) {
        return colour_memory_.data() + (linear - colour);
    }
    if (linear >= mono && linear < mono + MONO_MEMORY_BYTES) {
        return mono_memory_.data() + (linear - mono);
    }
    return nullptr;
}

std::uint8_t* PcMachine::visible_page() {
    return video_mode_ == 7 ? mono_memory_.data() : colour_memory_.data();
}

std::uint8_t PcMachine::video_get_mode() {
    return video_mode_;
}

void PcMachine::video_set_mode(std::uint8_t mode) {
    video_mode_ = mode;
    if (mode == 7) {
        blank(mono_memory_.data(), mono_memory_.size());
    } else {
        blank(colour_memory_.data(), colour_memory_.size());
    }
    cursor_ = {};
}

void PcMachine::video_set_cursor(CursorPosition position) {
    cursor_ = position;
}

CursorPosition PcMachine::video_get_cursor() {
    return cursor_;
}

FarAddress PcMachine::video_get_buffer(FarAddress es_di) {
    return es_di;
}

std::uint16_t PcMachine::equipment_word() {
    return equipment_;
}

std::uint8_t PcMachine::port_in(std::uint16_t port) {
    if (port == RETRACE_STATUS_PORT) {
        // No beam here: the display is "in retrace" on every second read.
        retrace_reads_ ^= 1;
        return retrace_reads_ ? 0x09 : 0x00;
    }
    return port < ports_.size() ? ports_[port] : 0xFF;
}

void PcMachine::port_out(std::uint16_t port, std::uint8_t value) {
    if (port < ports_.size()) {
        ports_[port] = value;
    }
}

void PcMachine::disable_interrupts() {
    interrupts_enabled_ = false;
}

void PcMachine::enable_interrupts() {
    interrupts_enabled_ = true;
}

void PcMachine::teletype_scroll() {
    std::uint8_t* page = visible_page();
    for (int i = 0; i < PAGE_BYTES_HERE - ROW_BYTES_HERE; ++i) {
        page[i] = page[i + ROW_BYTES_HERE];
    }
    blank(page + PAGE_BYTES_HERE - ROW_BYTES_HERE, ROW_BYTES_HERE);
}

void PcMachine::console_output(std::uint8_t character) {
    // A cursor kept off the page (as the layer hides it) would put the text where nobody
    // sees it: console output then starts at the top-left cell.
    if (cursor_.row >= 25 || cursor_.column >= 80) {
        cursor_ = {};
    }
    switch (character) {
        case '\r':
            cursor_.column = 0;
            return;
        case '\n':
            if (cursor_.row == 24) {
                teletype_scroll();
            } else {
                ++cursor_.row;
            }
            return;
        case '\b':
            if (cursor_.column > 0) {
                --cursor_.column;
            }
            return;
        case '\a':
            return;
        default:
            break;
    }
    // The teletype keeps the attribute that the cell already has.
    visible_page()[cursor_.row * ROW_BYTES_HERE + cursor_.column * 2] = character;
    if (++cursor_.column == 80) {
        cursor_.column = 0;
        if (cursor_.row == 24) {
            teletype_scroll();
        } else {
            ++cursor_.row;
        }
    }
}

}  // namespace zv::textmode
