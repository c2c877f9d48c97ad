// In-memory conversion over memory streams.
#include "upgrade/model_text.h"

#include <cstdio>
#include <cstdlib>

#include "upgrade/dispatcher.h"

namespace zv::upgrade {

std::string convert_model_text(const std::string& input, dos::FileMode mode, LineLedger* ledger) {
    if (ledger) *ledger = LineLedger{};
    // An empty model file converts to an empty one (and fmemopen refuses a size of 0).
    if (input.empty()) return "";
    std::string buffer = input;
    dos::ScopedFile in_owner;
    dos::DosFile& in = in_owner.file;
    in.mode = mode;
    in.fp = fmemopen(buffer.data(), buffer.size(), "rb");
    char* out_data = nullptr;
    std::size_t out_size = 0;
    dos::ScopedFile out_owner;
    dos::DosFile& out = out_owner.file;
    out.mode = mode;
    out.fp = open_memstream(&out_data, &out_size);
    std::string result;
    if (in.fp && out.fp) {
        ModelStream stream;
        start_stream(stream, in, out);
        convert_model_stream(stream);
        if (ledger) *ledger = stream.ledger;
    }
    in_owner.close();
    out_owner.close();  // a memory stream's buffer is complete only after the close
    if (out_data) result.assign(out_data, out_size);
    std::free(out_data);
    return result;
}

}  // namespace zv::upgrade
