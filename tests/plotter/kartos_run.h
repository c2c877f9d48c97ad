// Runs the built kartos as a user would: a graph file, a device parameter file and a small
// stroke font in a fresh temporary directory, the program started there with its keys on
// standard input, its console output and exit code collected.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace zv::test {

// A graph file: the header lines, ".end", 1Ah, then the command stream.
class GraphBuilder {
  public:
    explicit GraphBuilder(const std::string& device, int orientation = 0) {
        bytes_ = "test graph\r\n" + device + "\r\n-\r\n0,0\r\n" + std::to_string(orientation) +
                 "\r\n0\r\n-\r\n.end\r\n\x1a";
    }
    GraphBuilder& move(int x, int y) { return command('U', x, y); }
    GraphBuilder& draw(int x, int y) { return command('D', x, y); }
    GraphBuilder& pen(int p) {
        bytes_ += 'P';
        bytes_ += static_cast<char>(p);
        return *this;
    }
    // "S": size, reserved word, font 0, position, text ended by 05h.
    GraphBuilder& text(int size, int x, int y, const std::string& t) {
        bytes_ += 'S';
        bytes_ += static_cast<char>(size);
        word(0);
        bytes_ += '\0';
        word(x);
        word(y);
        bytes_ += t;
        bytes_ += '\x05';
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    GraphBuilder& command(char c, int x, int y) {
        bytes_ += c;
        word(x);
        word(y);
        return *this;
    }
    void word(int v) {
        bytes_ += static_cast<char>(v & 0xFF);
        bytes_ += static_cast<char>((v >> 8) & 0xFF);
    }
    std::string bytes_;
};

// A stroke font whose every glyph is one draw stroke from the origin to 4 grid units right
// and 6 up, with an advance of 5 grid units: text then shows as one stroke per character.
inline std::string tiny_font() {
    std::string f = "2\r\n";
    auto word = [&](unsigned v) {
        f += static_cast<char>(v & 0xFF);
        f += static_cast<char>(v >> 8);
    };
    for (int i = 0; i < 128; ++i) word(1);
    for (int i = 0; i < 128; ++i) word(5);
    word((18u << 6) | 23u);                      // move to the origin
    word(0x2000u | 0x1000u | (22u << 6) | 29u);  // draw, last stroke
    return f;
}

struct KartosRun {
    int exit_code = -1;
    std::string console;  // standard output and error, in the order written
};

inline std::string kartos_path() {
    return staged_program("kartos");
}

// Starts kartos in `dir` with `args`, `keys` on standard input.
inline KartosRun run_kartos(const TempDir& dir, const std::vector<std::string>& args,
                            const std::string& keys = "") {
    RunOptions options;
    options.cwd = dir.path();
    options.input = keys;
    options.merge_stderr = true;
    std::vector<std::string> argv = {kartos_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = run(argv, options);
    return {r.exit_code, r.out};
}

// The plotter parameter file with the defaults written out, `extra` lines after them (a
// later line wins), output to `device`.
inline std::string plotter_cfg(const std::string& device, const std::string& extra = "") {
    return "UNIT = 2\r\nDEVICE = " + device + "\r\n" + extra;
}

}  // namespace zv::test
