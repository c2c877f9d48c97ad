// DOS text translated a block at a time: reads of many sizes must give exactly what reading
// one byte at a time gives, wherever a CR, a CR LF or a 1Ah falls (inside an eight-byte word,
// at the end of a block, at the end of the file), and text writes of many sizes must turn
// every LF into CR LF and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/file.h"

using namespace zv::dos;

namespace {

struct Case {
    const char* name;
    std::string bytes;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string crlf_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// Random bytes drawn mostly from CR, LF, 1Ah and a letter, so that every pairing occurs at
// every offset.
std::string dense(std::size_t size, unsigned seed, bool with_ctrl_z) {
    std::mt19937 rng(seed);
    const char alphabet[] = {'\r', '\n', '\r', 'a', 'b', '\x1a'};
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        char c = alphabet[rng() % (with_ctrl_z ? 6 : 5)];
        text += c;
    }
    return text;
}

std::vector<Case> cases() {
    return {
        {"CrLfLines", crlf_lines(3000)},
        {"LoneCrs", "a\rb\r\rc\r\r\nd\r"},
        {"CrAtEndOfFile", "abcdefgh\r"},
        {"CrBeforeCtrlZ", "abcdefg\r\x1a\r\nafter"},
        {"CtrlZFirst",
         "\x1a"
         "abc\r\n"},
        {"CrCrLfAcrossWords", std::string(7, 'x') + "\r\r\n" + std::string(13, 'y') + "\r\n"},
        {"DenseNoCtrlZ", dense(20000, 1, false)},
        {"DenseWithCtrlZ", dense(5000, 2, true) + dense(5000, 3, false)},
        {"LongRunsThenCrLf", std::string(70000, 'z') + "\r\n" + std::string(65535, 'q') + "\r"},
    };
}

std::string temp_file(const std::string& bytes) {
    char name[] = "/tmp/zvtextXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return name;
}

std::string read_by_bytes(const std::string& path) {
    DosFile f;
    EXPECT_TRUE(open_read(f, path, FileMode::TEXT));
    std::string out;
    for (int c; (c = read_byte(f)) >= 0;) out += static_cast<char>(c);
    close(f);
    return out;
}

std::string read_in_blocks(const std::string& path, std::size_t block) {
    DosFile f;
    EXPECT_TRUE(open_read(f, path, FileMode::TEXT));
    std::string out;
    std::vector<char> buffer(block);
    for (std::size_t n; (n = read_bytes(f, buffer.data(), block)) > 0;) {
        out.append(buffer.data(), n);
        if (n < block) {
            // Less than asked means the end of the input: nothing more arrives.
            EXPECT_EQ(read_bytes(f, buffer.data(), block), 0u);
            break;
        }
    }
    close(f);
    return out;
}

class TextBlocks : public ::testing::TestWithParam<Case> {};

TEST_P(TextBlocks, BlockReadsOfEverySizeMatchByteReads) {
    const std::string path = temp_file(GetParam().bytes);
    const std::string expected = read_by_bytes(path);
    for (std::size_t block : {1u, 2u, 7u, 8u, 9u, 16u, 255u, 4096u, 65536u, 1u << 17}) {
        EXPECT_EQ(read_in_blocks(path, block), expected) << "blocks of " << block;
    }
    unlink(path.c_str());
}

TEST_P(TextBlocks, WritesTurnEveryLfIntoCrLf) {
    const std::string& text = GetParam().bytes;
    std::string expected;
    for (char c : text) {
        if (c == '\n') expected += '\r';
        expected += c;
    }
    for (std::size_t piece : {1u, 8u, 100u, 32768u, 1u << 20}) {
        char* data = nullptr;
        std::size_t size = 0;
        DosFile f;
        f.mode = FileMode::TEXT;
        f.fp = open_memstream(&data, &size);
        for (std::size_t at = 0; at < text.size(); at += piece) {
            ASSERT_TRUE(write_bytes(f, text.data() + at, std::min(piece, text.size() - at)));
        }
        ASSERT_TRUE(close(f));
        EXPECT_EQ(std::string(data, size), expected) << "pieces of " << piece;
        std::free(data);
    }
}

INSTANTIATE_TEST_SUITE_P(Translation, TextBlocks, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
