// A tmux server of a test's own, for tests that drive a program on a real terminal: one
// session whose pane runs a shell command line, keys sent with send-keys, the pane read back
// with capture-pane, and waits for what it shows. tmux leaves its socket file behind when the
// server is killed, so the socket lies where the test says and is removed when the server
// stops. Also a reader of capture-pane -e output into cells with their colours.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zv::test {

// The text as one word of a shell command line.
std::string shell_quoted(const std::string& text);

class TmuxServer {
  public:
    TmuxServer() = default;
    ~TmuxServer() { stop(); }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    // Stops a server in use and takes the socket `name` in the temporary directory (or the
    // path `socket`) for the next one, which the next start begins.
    void use(const std::string& name);
    void use_socket(const std::filesystem::path& socket);
    // Runs tmux with these arguments on this server; its output (and error output).
    std::string operator()(const std::vector<std::string>& arguments) const;
    // Starts the session whose one pane of columns x rows runs `command` with sh -c; no
    // status line. The pane's terminal is a UTF-8 one.
    void start(const std::string& command, int columns = 80, int rows = 25);
    // The pane as text; with_colours keeps SGR sequences and trailing blanks.
    std::string screen(bool with_colours = false) const;
    // Row row0 (0 is the top) of the pane, "" past its end.
    std::string line(int row0) const;
    // Presses keys named as send-keys names them, separated by blanks ("Down Space q").
    void keys(const std::string& names) const;
    // Types the text literally (send-keys -l).
    void type(const std::string& text) const;
    // Until `condition` holds; whether it did within the time.
    bool wait_for(const std::function<bool()>& condition,
                  std::chrono::milliseconds within = std::chrono::seconds(10)) const;
    bool wait_for_text(const std::string& text,
                       std::chrono::milliseconds within = std::chrono::seconds(10)) const;
    bool wait_gone(const std::string& text,
                   std::chrono::milliseconds within = std::chrono::seconds(10)) const;
    void stop();

    static constexpr const char* SESSION = "t";

  private:
    std::filesystem::path socket_;
};

// One cell of a captured pane: its character (UTF-8) and its colours as SGR numbers (-1 for
// the terminal's default).
struct Cell {
    std::string text = " ";
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
};

// The output of capture-pane -e -N as rows of cells (at least 25 rows of 80; cells the
// capture left out have empty text). tmux sends only what changes from one cell to the next,
// also across line ends, so the colours carry over from row to row.
std::vector<std::vector<Cell>> parse_cells(const std::string& captured);

}  // namespace zv::test
