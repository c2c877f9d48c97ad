// Converting a model file held in memory, through the same text-mode file layer as files on
// disk: for the tests, the fuzzer and anyone who wants a conversion without a directory.
#pragma once

#include <string>

#include "platform/dos/file.h"
#include "upgrade/model_stream.h"

namespace zv::upgrade {

// Converts `input` (the bytes of a model file) and returns the bytes of the new model file.
// The ledger of the conversion is stored in `ledger` when given.
std::string convert_model_text(const std::string& input, dos::FileMode mode,
                               LineLedger* ledger = nullptr);

}  // namespace zv::upgrade
