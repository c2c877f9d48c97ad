// The graph file writer.
#include "tools/graph_writer.h"

#include <fstream>

namespace zv::tools {

// Builds a graph file in memory. The constructor puts the text header and its 1Ah end byte into
// the buffer, and each later call appends one record behind it, so the order of calls is the order
// in the file. Nothing reaches the disk until the buffer is saved.
GraphWriter::GraphWriter(const GraphHeader& h) {
    auto line = [&](const std::string& s) { bytes_ += s + "\r\n"; };
    line(h.title);
    line(h.device);
    line(h.line3);
    line(std::to_string(h.size_x) + "," + std::to_string(h.size_y));
    line(std::to_string(h.orientation));
    line(std::to_string(h.left_offset_inches));
    line(h.line7);
    line(".end");
    bytes_ += '\x1a';
}

// The unsigned copy makes the shift bring in zeros for negative values: -2 becomes FFFEh and is
// stored as FEh, FFh.
void GraphWriter::word(std::int16_t v) {
    auto u = static_cast<std::uint16_t>(v);
    bytes_ += static_cast<char>(u & 0xFF);
    bytes_ += static_cast<char>(u >> 8);
}

void GraphWriter::pen(std::uint8_t number) {
    bytes_ += 'P';
    bytes_ += static_cast<char>(number);
}

void GraphWriter::move(std::int16_t x, std::int16_t y) {
    bytes_ += 'U';
    word(x);
    word(y);
}

void GraphWriter::draw(std::int16_t x, std::int16_t y) {
    bytes_ += 'D';
    word(x);
    word(y);
}

void GraphWriter::text(std::int8_t size, std::int16_t x, std::int16_t y, const std::string& t,
                       std::int8_t font) {
    bytes_ += 'S';
    bytes_ += static_cast<char>(size);
    word(0);
    bytes_ += static_cast<char>(font);
    word(x);
    word(y);
    bytes_ += t;
    // This byte ends the string, since no length is stored.
    bytes_ += '\x05';
}

void GraphWriter::character(char c) {
    bytes_ += 'C';
    bytes_ += c;
    word(0);
    word(0);
}

void GraphWriter::remark(const std::string& text) {
    bytes_ += "." + text + "\n";
}

bool GraphWriter::save(const std::string& path) const {
    // Binary mode keeps the line ends and command bytes from being translated.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    return static_cast<bool>(out);
}

}  // namespace zv::tools
