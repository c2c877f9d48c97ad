// The VGA's DAC: 256 colour entries of 6-bit red, green and blue, the PEL mask at 3C6h
// (ANDed with every pixel value before the look-up), the read index at 3C7h, the write
// index at 3C8h and the data port 3C9h (three writes, red, green, blue, per entry, after
// which the index moves on).
#pragma once

#include <array>
#include <cstdint>

namespace zv::video {

struct VgaDac {
    std::array<std::array<std::uint8_t, 3>, 256> entries{};
    std::uint8_t pel_mask = 0xFF;
    std::uint8_t write_index = 0;
    std::uint8_t read_index = 0;
    std::uint8_t component = 0;
};

void dac_reset(VgaDac& dac);
void dac_set_write_index(VgaDac& dac, std::uint8_t index);
void dac_set_read_index(VgaDac& dac, std::uint8_t index);
void dac_write_data(VgaDac& dac, std::uint8_t value);
std::uint8_t dac_read_data(VgaDac& dac);

}  // namespace zv::video
