// The headless PC: the page in memory is the screen, a script of key codes is the keyboard,
// and what the layer did to the BIOS, the ports and the exit list is recorded for tests.
#include "setup/screen/headless_pc.h"

#include <cstdint>
#include <cstdio>

#include "platform/textmode/code_page_437.h"
#include "setup/screen/text_screen.h"

namespace zv::textscreen {

namespace {
// Counts false answers in an unbroken run: the first 1,000,000 polls of an empty script return
// false and the next one throws.
constexpr long IDLE_POLL_LIMIT = 1000000;
}

HeadlessPc::HeadlessPc(Adapter adapter) {
    if (adapter == Adapter::MONO) {
        equipment_ = EQUIPMENT_MONO_80;
        video_mode_ = 7;
    } else {
        equipment_ = EQUIPMENT_COLOUR_80;
        video_mode_ = 3;
    }
}

void HeadlessPc::set_multitasker_buffer(FarAddress address) {
    has_multitasker_ = true;
    multitasker_buffer_ = address;
}

void HeadlessPc::push_keys(std::initializer_list<int> keys) {
    for (int key : keys) {
        push_key(key);
    }
}

// Values from 100h up become two queue entries, so DOWN (150h) is queued as 0 and then 50h, and
// keys_left counts it as two.
void HeadlessPc::push_key(int key) {
    if (key >= EXTENDED) {
        codes_.push_back(0);
        codes_.push_back(static_cast<std::uint8_t>(key - EXTENDED));
    } else {
        codes_.push_back(static_cast<std::uint8_t>(key));
    }
}

void HeadlessPc::push_text(const std::string& text) {
    for (char c : text) {
        codes_.push_back(static_cast<std::uint8_t>(c));
    }
}

std::uint8_t HeadlessPc::console_read_char() {
    // A read ends the run of idle polls, so a loop that alternates polling with reading never adds
    // up to the limit.
    idle_polls_ = 0;
    if (codes_.empty()) {
        throw KeysExhausted();
    }
    std::uint8_t code = codes_.front();
    codes_.pop_front();
    return code;
}

bool HeadlessPc::console_input_waiting() {
    if (!codes_.empty()) {
        idle_polls_ = 0;
        return true;
    }
    if (++idle_polls_ > IDLE_POLL_LIMIT) {
        throw KeysExhausted();
    }
    return false;
}

void HeadlessPc::console_wait_for_key() {
    // Nothing can refill the script during the wait, so an empty one has to throw instead of
    // blocking.
    if (codes_.empty()) {
        throw KeysExhausted();
    }
}

void HeadlessPc::register_exit_routine(void (*routine)()) {
    exit_routines_.push_back(routine);
}

void HeadlessPc::run_exit_routines() {
    for (auto it = exit_routines_.rbegin(); it != exit_routines_.rend(); ++it) {
        (*it)();
    }
}

// Counts calls only; the mode given by the constructor or set_video_mode_value is stored directly
// and leaves the count alone.
void HeadlessPc::video_set_mode(std::uint8_t mode) {
    ++mode_sets_;
    PcMachine::video_set_mode(mode);
}

FarAddress HeadlessPc::video_get_buffer(FarAddress es_di) {
    return has_multitasker_ ? multitasker_buffer_ : es_di;
}

std::uint8_t HeadlessPc::port_in(std::uint16_t port) {
    if (port != RETRACE_STATUS_PORT) {
        return PcMachine::port_in(port);
    }
    // Phases 0 to 2 answer 09h and 3 to 5 answer 00h. From phase 0, enter_retrace reads three
    // times in retrace and once outside, disables interrupts, reads phases 4 and 5, then meets
    // phase 0 again: that read sets retrace_seen_. One more status read would clear it, as the
    // retrace is then no longer fresh.
    bool in_retrace = retrace_phase_ < 3;
    retrace_phase_ = (retrace_phase_ + 1) % 6;
    retrace_seen_ = !interrupts_enabled_ && in_retrace && !last_status_in_retrace_;
    last_status_in_retrace_ = in_retrace;
    return in_retrace ? 0x09 : 0x00;
}

void HeadlessPc::port_out(std::uint16_t port, std::uint8_t value) {
    if (port == TIMER_CONTROL_PORT) {
        // A control write restarts the byte pair, so the next channel 2 byte is taken as the low
        // one. The bytes 00h and 05h give 0500h.
        divisor_bytes_ = 0;
    } else if (port == TIMER_CHANNEL_2_PORT) {
        if (divisor_bytes_ == 0) {
            tone_divisor_ = value;
        } else {
            tone_divisor_ = static_cast<std::uint16_t>((tone_divisor_ & 0xFF) | (value << 8));
        }
        divisor_bytes_ ^= 1;
    } else if (port == SPEAKER_PORT) {
        // Compared before the new value is passed on below. Only a change to both low bits set
        // counts, so speaker_tone's closing write of the kept value adds no beep.
        bool was_on = (ports_[SPEAKER_PORT] & 3) == 3;
        if ((value & 3) == 3 && !was_on) {
            ++beeps_;
        }
    }
    PcMachine::port_out(port, value);
}

void HeadlessPc::enable_interrupts() {
    // Tested before the base call, while the interrupt flag still shows the disabled stretch. Each
    // stretch adds at most one, and speaker_tone adds none because it reads no retrace status.
    if (!interrupts_enabled_ && retrace_seen_) {
        ++synchronised_accesses_;
    }
    retrace_seen_ = false;
    PcMachine::enable_interrupts();
}

const std::uint8_t* HeadlessPc::page_bytes() const {
    // Follows the layer's shared screen_base, so the inspected page moves when init_video changes
    // it.
    return const_cast<HeadlessPc*>(this)->memory_at(screen.screen_base);
}

std::uint8_t HeadlessPc::character(int column, int row) const {
    // Column 5, row 21 gives 20 * 160 + 10 = 3210, with its attribute at 3211. Coordinates are not
    // checked.
    return page_bytes()[(row - 1) * 160 + column * 2];
}

std::uint8_t HeadlessPc::attribute(int column, int row) const {
    return page_bytes()[(row - 1) * 160 + column * 2 + 1];
}

std::string HeadlessPc::text(int row, int column, int width) const {
    std::string out;
    for (int i = 0; i < width; ++i) {
        out += static_cast<char>(character(column + i, row));
    }
    return out;
}

std::vector<std::uint8_t> HeadlessPc::attributes_of(int row, int column, int width) const {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < width; ++i) {
        out.push_back(attribute(column + i, row));
    }
    return out;
}

std::vector<std::uint8_t> HeadlessPc::page() const {
    const std::uint8_t* bytes = page_bytes();
    return std::vector<std::uint8_t>(bytes, bytes + 4000);
}

void HeadlessPc::set_page(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t* page = memory_at(screen.screen_base);
    // Shorter input leaves the rest of the page as it was; bytes past 4,000 are ignored.
    for (std::size_t i = 0; i < bytes.size() && i < 4000; ++i) {
        page[i] = bytes[i];
    }
}

std::string HeadlessPc::dump_text() const {
    std::string out;
    for (int row = 1; row <= 25; ++row) {
        out += cp437_to_utf8(text(row));
        out += '\n';
    }
    return out;
}

std::string HeadlessPc::dump_attributes() const {
    std::string out;
    char hex[4];
    for (int row = 1; row <= 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            std::snprintf(hex, sizeof hex, "%02X", attribute(column, row));
            out += hex;
        }
        out += '\n';
    }
    return out;
}

}  // namespace zv::textscreen
