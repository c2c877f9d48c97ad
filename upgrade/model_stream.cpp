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
    if (s.output_mid_line) put(s, "\n", 1);
}

void settle(ModelStream& s, std::uint64_t LineLedger::*fate) {
    if (s.ledger.current_settled) {
        ++s.ledger.faults;
        return;
    }
    s.ledger.current_settled = true;
    ++(s.ledger.*fate);
}

// Reads the next piece of the current line into line_buffer. False when the line has no
// further piece: the piece in line_buffer ended the line or the input ended after it.
bool next_piece(ModelStream& s) {
    if (s.line_length == 0 || line_complete(s)) return false;
    s.line_length = dos::read_line(*s.input, s.line_buffer, LINE_BUFFER_BYTES);
    return s.line_length > 0;
}

// After a line is consumed nothing of it stays in line_buffer to be looked at again.
void clear_line(ModelStream& s) {
    s.line_length = 0;
    s.line_buffer[0] = '\0';
}

}  // namespace

void start_stream(ModelStream& s, dos::DosFile& input, dos::DosFile& output) {
    s = ModelStream{};
    s.input = &input;
    s.output = &output;
}

bool read_next_line(ModelStream& s) {
    if (!s.ledger.current_settled) ++s.ledger.faults;
    s.line_length = dos::read_line(*s.input, s.line_buffer, LINE_BUFFER_BYTES);
    if (s.line_length == 0) return false;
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
    end_open_line(s);
    settle(s, &LineLedger::written);
    do {
        put(s, s.line_buffer, s.line_length);
    } while (next_piece(s));
    clear_line(s);
}

void drop_line(ModelStream& s) {
    settle(s, &LineLedger::dropped);
    while (next_piece(s)) {
    }
    clear_line(s);
}

void replace_line(ModelStream& s) {
    settle(s, &LineLedger::replaced);
    while (next_piece(s)) {
    }
    clear_line(s);
}

void write_inserted(ModelStream& s, std::string_view text) {
    end_open_line(s);
    put(s, text.data(), text.size());
}

bool copy_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    write_line(s);
    return true;
}

bool drop_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    drop_line(s);
    return true;
}

bool quote_value(ModelStream& s) {
    if (!read_next_line(s)) return false;
    end_open_line(s);
    settle(s, &LineLedger::written);
    put(s, "\"", 1);
    do {
        put(s, s.line_buffer, line_complete(s) ? s.line_length - 1 : s.line_length);
    } while (next_piece(s));
    put(s, "\"\n", 2);
    clear_line(s);
    return true;
}

void copy_rest(ModelStream& s) {
    while (read_next_line(s)) write_line(s);
}

}  // namespace zv::upgrade
