// A pseudo-terminal pair for tests that need a real terminal or a serial line: the master
// end for the test, the slave end for the program (see RunOptions::terminal) or for the
// code under test; both are closed when the object goes.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <string>

namespace zv::test {

class Pty {
  public:
    // A terminal of `columns` x `rows` (0 x 0: no size set); a failure to open one fails the
    // test.
    explicit Pty(unsigned short columns = 0, unsigned short rows = 0);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    // The slave's device name (/dev/pts/N).
    std::string slave_name() const;
    // Closes the test's copy of the slave: the master then reads its end once the program's
    // copies are closed too.
    void close_slave();
    // The slave's terminal modes.
    termios modes() const;
    // Until the slave's modes satisfy `holds`; whether they did within the time.
    bool wait_for_modes(const std::function<bool(const termios&)>& holds,
                        std::chrono::milliseconds within = std::chrono::seconds(10)) const;
    // What the master reads within `within`, up to the end (every slave copy closed).
    std::string read(std::chrono::milliseconds within);
    // Reads until everything read so far shows `text`; whether it did within the time.
    bool wait_for_text(const std::string& text,
                       std::chrono::milliseconds within = std::chrono::seconds(10));
    // Everything read from the master so far.
    const std::string& seen() const { return seen_; }
    // Writes these bytes as typed keys; whether all were written.
    bool type(const std::string& keys) const;

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string seen_;
};

}  // namespace zv::test
