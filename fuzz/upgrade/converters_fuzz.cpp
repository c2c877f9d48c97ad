// Fuzzes the dispatcher and the section converters with random model files: raw bytes, or
// lines drawn from the markers, section and block lines the converters react to (with long
// lines and a last line without a line end among them). Every conversion must account for
// every line read (ledger), agree with the plain reference conversion, and read and write
// the same in text mode as in binary mode apart from the CR LF line ends. Raw inputs with CR,
// lone CRs and 1Ah bytes check the block-wise text translation against a byte-by-byte one.
// Both modes must also give exactly the bytes and the ledger of the first, piece-by-piece
// stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/upgrade/piecewise_converter.h"
#include "fuzz/upgrade/reference_converter.h"
#include "upgrade/model_text.h"

using namespace zv::upgrade;
using zv::dos::FileMode;

namespace {

const char* const VOCABULARY[] = {
    "=l", "=f", "=p", "=t", "=g", "=z", "=",  "ZV!1", "ZV!2", "ZV+1", ":s", ":n",    ":x", ":y",
    ":u", ":e", ":v", ":t", ":f", ":h", ":k", "#0",   "#1",   "#2",   "5",  "\"q\"", "",
};
constexpr std::size_t VOCABULARY_SIZE = sizeof VOCABULARY / sizeof VOCABULARY[0];

std::string model_from(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        if (b >= 0xF0) {
            // A long line: a vocabulary word followed by enough to need several reads.
            text += VOCABULARY[b % VOCABULARY_SIZE];
            text += std::string(200 + 20 * (b & 0x0F), static_cast<char>('a' + (b & 7)));
        } else {
            text += VOCABULARY[b % VOCABULARY_SIZE];
        }
        if (!(i + 1 == size && (b & 0x80))) text += '\n';  // the last line may have no end
    }
    return text;
}

// DOS text as a file layer reads it, one byte at a time: the input ends at the first 1Ah,
// CR LF is read as LF, any other CR stays.
std::string dos_text_read(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1a') break;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += c;
    }
    return text;
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void check_ledger(const LineLedger& ledger) {
    if (ledger.faults != 0) std::abort();
    if (ledger.read != ledger.written + ledger.dropped + ledger.replaced) std::abort();
}

bool same_ledger(const LineLedger& a, const LineLedger& b) {
    return a.read == b.read && a.written == b.written && a.dropped == b.dropped &&
           a.replaced == b.replaced && a.faults == b.faults;
}

// The conversion in `mode` must be the first stream's, byte for byte and line for line.
void check_against_piecewise(const std::string& model, FileMode mode, const std::string& out,
                             const LineLedger& ledger) {
    LineLedger old_ledger;
    if (piecewise::convert_model_text(model, mode, &old_ledger) != out) std::abort();
    if (!same_ledger(ledger, old_ledger)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    bool raw = (data[0] & 1) == 0;
    std::string model = raw ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1)
                            : model_from(data + 1, size - 1);
    LineLedger ledger;
    std::string binary = convert_model_text(model, FileMode::BINARY, &ledger);
    check_ledger(ledger);
    if (binary != reference::convert(model)) std::abort();
    check_against_piecewise(model, FileMode::BINARY, binary, ledger);

    std::string text = convert_model_text(model, FileMode::TEXT, &ledger);
    check_ledger(ledger);
    check_against_piecewise(model, FileMode::TEXT, text, ledger);
    // Text mode is the reference conversion of what a byte-by-byte DOS read gives, written
    // with CR LF line ends: the block-wise translation in both directions must agree.
    if (text != with_crlf(reference::convert(dos_text_read(model)))) std::abort();
    if (!raw) {
        // No CR and no 1Ah in these: text mode differs only in writing CR LF.
        if (text != with_crlf(binary)) std::abort();
        if (convert_model_text(with_crlf(model), FileMode::TEXT) != text) std::abort();
    }
    return 0;
}
