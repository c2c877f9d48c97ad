// Window geometry and the coverage scaling. The scaling is separable: each axis gets a table
// of the source pixels every output pixel covers and their shares; a row of the picture is
// scaled across once and kept while output rows still need it.
//
// Written here rather than taken from SDL: SDL's software renderer scales by nearest pixel
// (uneven blocks at a factor that is not whole) or bilinearly (blurred blocks); coverage
// keeps every block solid and touches only the boundary lines, and the same picture gives
// the same pixels on every renderer.
#include "platform/video/picture_fit.h"

#include <algorithm>
#include <cstdint>

namespace zv::video {

namespace {

struct AxisMap {
    std::vector<unsigned> first;   // per output pixel: the first source pixel it covers
    std::vector<unsigned> count;   // how many it covers
    std::vector<unsigned> offset;  // where their shares start in `share`
    std::vector<float> share;      // the part of the output pixel each covers; they sum to 1
};

// Output pixel i of `length` covers [i n, (i + 1) n) and source pixel j of n covers
// [j length, (j + 1) length), in units of 1 / (n length) of the whole axis.
AxisMap map_axis(unsigned n, unsigned length) {
    AxisMap a;
    a.first.resize(length);
    a.count.resize(length);
    a.offset.resize(length);
    for (unsigned i = 0; i < length; ++i) {
        const std::uint64_t lo = std::uint64_t{i} * n, hi = lo + n;
        const unsigned j0 = static_cast<unsigned>(lo / length);
        const unsigned j1 = static_cast<unsigned>((hi - 1) / length);
        a.first[i] = j0;
        a.count[i] = j1 - j0 + 1;
        a.offset[i] = static_cast<unsigned>(a.share.size());
        for (unsigned j = j0; j <= j1; ++j) {
            const std::uint64_t from = std::max<std::uint64_t>(lo, std::uint64_t{j} * length);
            const std::uint64_t to = std::min<std::uint64_t>(hi, std::uint64_t{j + 1} * length);
            a.share.push_back(static_cast<float>(to - from) / static_cast<float>(n));
        }
    }
    return a;
}

unsigned channel(float v) {
    return static_cast<unsigned>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

Rgb to_rgb(const float* c) {
    return (channel(c[0]) << 16) | (channel(c[1]) << 8) | channel(c[2]);
}

}  // namespace

Extent monitor_shape(const Picture& p, bool square) {
    if (p.width == 0 || p.height == 0) return {};
    if (square) return {p.width * p.scale_x, p.height * p.scale_y};
    unsigned w = std::max(p.width, (4 * p.height + 2) / 3);
    w = (w + 3) / 4 * 4;
    return {w, w / 4 * 3};
}

Extent opening_size(Extent shape, Extent usable, unsigned multiple) {
    if (shape.width == 0 || shape.height == 0) return {};
    auto fits = [&](unsigned k) {
        return std::uint64_t{k} * shape.width + FRAME_ALLOWANCE.width <= usable.width &&
               std::uint64_t{k} * shape.height + FRAME_ALLOWANCE.height <= usable.height;
    };
    auto covers_at_most_three_quarters = [&](unsigned k) {
        return 4 * (std::uint64_t{k} * shape.width) * (std::uint64_t{k} * shape.height) <=
               3 * std::uint64_t{usable.width} * usable.height;
    };
    unsigned k = 0;
    if (multiple > 0) {
        k = multiple;
        while (k > 0 && !fits(k)) --k;
    } else {
        while (fits(k + 1) && covers_at_most_three_quarters(k + 1)) ++k;
    }
    if (k > 0) return {k * shape.width, k * shape.height};
    auto room = [](unsigned side, unsigned frame) {
        return side > frame ? (side - frame) * 3 / 4 : 1u;
    };
    const Placement p = place_picture(shape, {room(usable.width, FRAME_ALLOWANCE.width),
                                              room(usable.height, FRAME_ALLOWANCE.height)});
    return {std::max(p.width, 1u), std::max(p.height, 1u)};
}

Placement place_picture(Extent shape, Extent d) {
    if (shape.width == 0 || shape.height == 0 || d.width == 0 || d.height == 0) return {};
    Placement p;
    const std::uint64_t across = std::uint64_t{d.width} * shape.height;
    const std::uint64_t down = std::uint64_t{d.height} * shape.width;
    if (across <= down) {
        p.width = d.width;
        p.height = static_cast<unsigned>((across + shape.width / 2) / shape.width);
    } else {
        p.height = d.height;
        p.width = static_cast<unsigned>((down + shape.height / 2) / shape.height);
    }
    p.width = std::clamp(p.width, 1u, d.width);
    p.height = std::clamp(p.height, 1u, d.height);
    p.x = (d.width - p.width) / 2;
    p.y = (d.height - p.height) / 2;
    return p;
}

void scale_picture(const Picture& pic, Placement area, Extent frame, std::vector<Rgb>& out) {
    out.assign(static_cast<std::size_t>(frame.width) * frame.height, 0);
    area.width = std::min(area.width, frame.width > area.x ? frame.width - area.x : 0);
    area.height = std::min(area.height, frame.height > area.y ? frame.height - area.y : 0);
    if (pic.width == 0 || pic.height == 0 || area.width == 0 || area.height == 0) return;
    const AxisMap across = map_axis(pic.width, area.width);
    const AxisMap down = map_axis(pic.height, area.height);

    // Source rows scaled across (three floats a pixel), made when first needed and dropped
    // once no later output row covers them.
    std::vector<std::vector<float>> rows(pic.height);
    auto row = [&](unsigned r) -> const std::vector<float>& {
        std::vector<float>& h = rows[r];
        if (!h.empty()) return h;
        h.assign(static_cast<std::size_t>(area.width) * 3, 0.0f);
        const Rgb* src = &pic.pixels[static_cast<std::size_t>(r) * pic.width];
        for (unsigned i = 0; i < area.width; ++i) {
            float* c = &h[3 * static_cast<std::size_t>(i)];
            for (unsigned t = 0; t < across.count[i]; ++t) {
                const Rgb v = src[across.first[i] + t];
                const float s = across.share[across.offset[i] + t];
                c[0] += s * static_cast<float>((v >> 16) & 0xFF);
                c[1] += s * static_cast<float>((v >> 8) & 0xFF);
                c[2] += s * static_cast<float>(v & 0xFF);
            }
        }
        return h;
    };

    unsigned dropped = 0;
    std::vector<float> blend(static_cast<std::size_t>(area.width) * 3);
    for (unsigned y = 0; y < area.height; ++y) {
        const unsigned first = down.first[y], count = down.count[y];
        for (; dropped < first; ++dropped) std::vector<float>().swap(rows[dropped]);
        Rgb* dst = &out[static_cast<std::size_t>(area.y + y) * frame.width + area.x];
        if (count == 1) {
            // The same single source row as the line above: the same pixels.
            if (y > 0 && down.count[y - 1] == 1 && down.first[y - 1] == first) {
                std::copy_n(dst - frame.width, area.width, dst);
                continue;
            }
            const std::vector<float>& h = row(first);
            for (unsigned i = 0; i < area.width; ++i) dst[i] = to_rgb(&h[3 * std::size_t{i}]);
            continue;
        }
        std::fill(blend.begin(), blend.end(), 0.0f);
        for (unsigned t = 0; t < count; ++t) {
            const std::vector<float>& h = row(first + t);
            const float s = down.share[down.offset[y] + t];
            for (std::size_t k = 0; k < blend.size(); ++k) blend[k] += s * h[k];
        }
        for (unsigned i = 0; i < area.width; ++i) dst[i] = to_rgb(&blend[3 * std::size_t{i}]);
    }
}

}  // namespace zv::video
