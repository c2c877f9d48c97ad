// The tests' tmux server and the reader of captured panes. See tmux_server.h.
#include "tests/support/tmux_server.h"

#include <sstream>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/wait.h"

namespace zv::test {

namespace fs = std::filesystem;

// Drives a tmux server by running the tmux client once for each request and reading what it
// prints. socket_ says which server is meant: use() or use_socket() sets it before start(), and
// stop() clears it. Keys and text go in through send-keys, screen() brings the pane back, and the
// text waits capture it again and again. parse_cells() needs no server; it turns a capture with
// colours into a grid.
void TmuxServer::use(const std::string& name) {
    use_socket(fs::temp_directory_path() / (name + ".tmux"));
}

void TmuxServer::use_socket(const fs::path& socket) {
    // Must come before the assignment: stop() reaches the old server through socket_.
    stop();
    socket_ = socket;
}

std::string TmuxServer::operator()(const std::vector<std::string>& arguments) const {
    std::vector<std::string> args = {"tmux", "-S", socket_.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.set_env = {{"LANG", "C.UTF-8"}};
    // A tmux error message comes back as output and the exit code is dropped, so callers notice a
    // failure only by the text.
    options.merge_stderr = true;
    options.timeout = std::chrono::seconds(30);
    return run(args, options).out;
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The command is quoted because tmux passes the string to a shell, which then starts the inner sh.
// The configuration /dev/null keeps the user's settings out, and without the status line the pane
// has all the rows.
void TmuxServer::start(const std::string& command, int columns, int rows) {
    (*this)({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
             std::to_string(rows), "-s", SESSION, "sh -c " + shell_quoted(command)});
    (*this)({"set-option", "-g", "status", "off"});
}

std::string TmuxServer::screen(bool with_colours) const {
    if (with_colours) return (*this)({"capture-pane", "-p", "-e", "-N", "-t", SESSION});
    return (*this)({"capture-pane", "-p", "-t", SESSION});
}

std::string TmuxServer::line(int row0) const {
    // Each call captures the pane afresh, so two calls may show different moments; take one
    // screen() to compare rows.
    const std::vector<std::string> lines = lines_of(screen());
    return row0 >= 0 && row0 < static_cast<int>(lines.size()) ? lines[row0] : std::string();
}

void TmuxServer::keys(const std::string& names) const {
    std::vector<std::string> args = {"send-keys", "-t", SESSION};
    std::istringstream in(names);
    std::string name;
    // A lone ";" would end the tmux command; escaped it is the key.
    while (in >> name) args.push_back(name == ";" ? "\\;" : name);
    (*this)(args);
}

void TmuxServer::type(const std::string& text) const {
    (*this)({"send-keys", "-t", SESSION, "-l", text});
}

bool TmuxServer::wait_for(const std::function<bool()>& condition,
                          std::chrono::milliseconds within) const {
    return wait_until(condition, within, std::chrono::milliseconds(25));
}

bool TmuxServer::wait_for_text(const std::string& text, std::chrono::milliseconds within) const {
    return wait_for([&] { return screen().find(text) != std::string::npos; }, within);
}

bool TmuxServer::wait_gone(const std::string& text, std::chrono::milliseconds within) const {
    // Also true at once when the text has not appeared yet; wait for it first if its going is what
    // matters.
    return wait_for([&] { return screen().find(text) == std::string::npos; }, within);
}

void TmuxServer::stop() {
    // The destructor calls this as well; after a stop, or when no socket was ever set, there is
    // nothing to do.
    if (socket_.empty()) return;
    (*this)({"kill-server"});
    std::error_code ignored;
    fs::remove(socket_, ignored);
    socket_.clear();
}

namespace {

// Applies the SGR parameters to the cell state.
void apply_sgr(const std::vector<int>& codes, Cell& state) {
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const int c = codes[k];
        if (c == 0) {
            state = Cell{};
        } else if (c == 1) {
            state.bold = true;
        } else if (c == 4) {
            state.underline = true;
        } else if (c == 7) {
            state.reverse = true;
        } else if (c == 22) {
            state.bold = false;
        } else if (c == 24) {
            state.underline = false;
        } else if (c == 27) {
            state.reverse = false;
        } else if (c >= 30 && c <= 37) {
            state.foreground = c - 30;
        } else if (c >= 90 && c <= 97) {
            // Bright colours follow the eight normal ones: code 94 gives 94 - 90 + 8 = 12.
            state.foreground = c - 90 + 8;
        } else if (c >= 40 && c <= 47) {
            state.background = c - 40;
        } else if (c >= 100 && c <= 107) {
            state.background = c - 100 + 8;
        } else if (c == 39) {
            state.foreground = -1;
        } else if (c == 49) {
            state.background = -1;
        } else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
            (c == 38 ? state.foreground : state.background) = codes[k + 2];
            // Skips the two parameters just used: in 38;5;208 the foreground becomes 208, and
            // neither 5 nor 208 may be read as a code of its own.
            k += 2;
        }
    }
}

}  // namespace

std::vector<std::vector<Cell>> parse_cells(const std::string& captured) {
    std::vector<std::vector<Cell>> rows;
    // Lives outside the loop over the lines, since a line may rely on colours set in an earlier
    // one.
    Cell state;
    for (const std::string& line : lines_of(captured)) {
        std::vector<Cell> row;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                const std::size_t end = line.find('m', i);
                std::vector<int> codes;
                std::stringstream params(line.substr(i + 2, end - i - 2));
                std::string part;
                while (std::getline(params, part, ';')) {
                    // A parameter left empty counts as 0, as in "1;;4", which gives 1, 0 and 4.
                    codes.push_back(part.empty() ? 0 : std::stoi(part));
                }
                // A sequence without parameters, ESC [ m, is a reset like 0.
                if (codes.empty()) codes.push_back(0);
                apply_sgr(codes, state);
                i = end == std::string::npos ? line.size() : end + 1;
                continue;
            }
            const unsigned char lead = static_cast<unsigned char>(line[i]);
            // The first byte of a UTF-8 character tells its length: 0xE2 is at least 0xE0 and
            // below 0xF0, so three bytes make one cell.
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            Cell cell = state;
            cell.text = line.substr(i, length);
            row.push_back(cell);
            i += length;
        }
        // Cells the capture left out read as missing (empty text), so indexing stays safe.
        if (row.size() < 80) row.resize(80, Cell{""});
        rows.push_back(row);
    }
    // Short captures are filled up with empty rows; longer ones keep all of theirs.
    if (rows.size() < 25) rows.resize(25, std::vector<Cell>(80, Cell{""}));
    return rows;
}

}  // namespace zv::test
