// A tmux server of a test's own, for tests that drive a program on a real terminal, and the
// shell helpers they share. tmux leaves its socket file behind when the server is killed, so
// the socket lives under a name of the test's choosing and is removed when the server stops.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace zv::test {

// Runs a shell command and returns what it printed on standard output and error.
inline std::string run_command(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(("{ " + command + "; } 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        pclose(pipe);
    }
    return output;
}

// The text as one shell word.
inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

class TmuxServer {
  public:
    // A server on a socket named `name` in the temporary directory (started by the first
    // command that starts a session).
    void use(const std::string& name) {
        socket_ = std::filesystem::temp_directory_path() / (name + ".tmux");
    }
    // Runs tmux with these arguments on this server; returns its output.
    std::string operator()(const std::string& arguments) const {
        return run_command("LANG=C.UTF-8 tmux -S " + shell_quoted(socket_.string()) + " " +
                           arguments);
    }
    void stop() {
        if (socket_.empty()) return;
        (*this)("kill-server");
        std::error_code ignored;
        std::filesystem::remove(socket_, ignored);
    }

  private:
    std::filesystem::path socket_;
};

}  // namespace zv::test
