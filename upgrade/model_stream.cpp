// Line reads, writes and the line ledger of the model file stream.
#include "upgrade/model_stream.h"

#include <cstring>

namespace zv::upgrade {

namespace {

void put(ModelStream& s, const char* data, std::size_t count) {
    if (count == 0) return;
    dos::write_bytes(*s.output, data, count);
    s.output_mid_line = data[count - 1] != '\n';
}

void end_open_line(ModelStream& s) {
    if (s.output_mid_line) {
        put(s, "\n", 1);
        ++s.ledger.inserted_lines;
    }
}

void settle(ModelStream& s, std::uint64_t LineLedger::*fate) {
    if (s.ledger.current_settled) {
        ++s.ledger.faults;
        return;
    }
    s.ledger.current_settled = true;
    ++(s.ledger.*fate);
}

enum class ValueAction { COPY, DROP, QUOTE };

bool handle_value(ModelStream& s, ValueAction action) {
    if (!read_next_line(s)) return false;
    if (action == ValueAction::QUOTE) {
        end_open_line(s);
        put(s, "\"", 1);
    }
    for (;;) {
        bool complete = line_complete(s);
        switch (action) {
            case ValueAction::COPY:
                write_line(s);
                break;
            case ValueAction::DROP:
                drop_line(s);
                break;
            case ValueAction::QUOTE:
                put(s, s.line_buffer, complete ? s.line_length - 1 : s.line_length);
                settle(s, &LineLedger::written);
                break;
        }
        // A piece without a line end is followed by the rest of the value, unless the input
        // ends there.
        if (complete || !read_next_line(s)) break;
    }
    if (action == ValueAction::QUOTE) put(s, "\"\n", 2);
    // Nothing of the value is left in line_buffer for the caller to look at.
    s.line_length = 0;
    s.line_buffer[0] = '\0';
    return true;
}

}  // namespace

void start_stream(ModelStream& s, dos::DosFile& input, dos::DosFile& output) {
    s = ModelStream{};
    s.input = &input;
    s.output = &output;
}

bool read_next_line(ModelStream& s) {
    if (!s.ledger.current_settled) ++s.ledger.faults;
    bool previous_open = s.line_length > 0 && !line_complete(s);
    s.line_length = dos::read_line(*s.input, s.line_buffer, LINE_BUFFER_BYTES);
    if (s.line_length == 0) {
        s.continues_previous = false;
        return false;
    }
    s.continues_previous = previous_open;
    ++s.piece_serial;
    ++s.ledger.read;
    s.ledger.current_settled = false;
    return true;
}

bool line_begins(const ModelStream& s, std::string_view prefix) {
    return s.line_length >= prefix.size() &&
           std::memcmp(s.line_buffer, prefix.data(), prefix.size()) == 0;
}

bool line_complete(const ModelStream& s) {
    return s.line_length > 0 && s.line_buffer[s.line_length - 1] == '\n';
}

void write_line(ModelStream& s) {
    bool continues_output = s.continues_previous && s.last_written_serial + 1 == s.piece_serial;
    if (!continues_output) end_open_line(s);
    put(s, s.line_buffer, s.line_length);
    s.last_written_serial = s.piece_serial;
    settle(s, &LineLedger::written);
}

void drop_line(ModelStream& s) {
    settle(s, &LineLedger::dropped);
}

void replace_line(ModelStream& s) {
    settle(s, &LineLedger::replaced);
}

void write_inserted(ModelStream& s, std::string_view text) {
    end_open_line(s);
    put(s, text.data(), text.size());
    for (char c : text) {
        if (c == '\n') ++s.ledger.inserted_lines;
    }
}

bool copy_value(ModelStream& s) {
    return handle_value(s, ValueAction::COPY);
}
bool drop_value(ModelStream& s) {
    return handle_value(s, ValueAction::DROP);
}
bool quote_value(ModelStream& s) {
    return handle_value(s, ValueAction::QUOTE);
}

void copy_rest(ModelStream& s) {
    while (read_next_line(s)) write_line(s);
}

}  // namespace zv::upgrade
