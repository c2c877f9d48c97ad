// A small writer of KARTOS graph files, as the host application writes them: the text header
// (CR LF line ends; line 2 the device, line 5 the orientation flag, line 6 the left offset in
// inches, then ".end" and 1Ah) and the binary command stream with 16-bit little-endian words.
#pragma once

#include <cstdint>
#include <string>

namespace zv::tools {

struct GraphHeader {
    std::string title = "Zandrel Vuvu graph";
    std::string device = "EGA";
    std::string line3 = "";
    int size_x = 10000, size_y = 7000;  // line 4, read and not used by KARTOS
    int orientation = 0;                // line 5
    int left_offset_inches = 0;         // line 6
    std::string line7 = "";
};

class GraphWriter {
  public:
    explicit GraphWriter(const GraphHeader& header = GraphHeader{});

    void pen(std::uint8_t number);
    void move(std::int16_t x, std::int16_t y);
    void draw(std::int16_t x, std::int16_t y);
    // "S": text of `size` (negative erases) at (x, y); the text must not hold 05h.
    void text(std::int8_t size, std::int16_t x, std::int16_t y, const std::string& text,
              std::int8_t font = 0);
    // "C": one character at the current point.
    void character(char c);
    // ".": a remark up to the line end.
    void remark(const std::string& text);
    void raw(const std::string& bytes) { bytes_ += bytes; }

    const std::string& bytes() const { return bytes_; }
    bool save(const std::string& path) const;

  private:
    void word(std::int16_t v);
    std::string bytes_;
};

}  // namespace zv::tools
