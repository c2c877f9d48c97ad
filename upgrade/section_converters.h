// The section converters. Each starts with its section's header line unwritten as the
// current line, writes it first, and returns HAVE_LINE when it has read the next section's
// header line (a line beginning "=", left unwritten) or INPUT_DONE at the end of the input.
//
// The line read right after a recognised item marker is the item's value: it is written,
// dropped or quoted as it comes, without the end-of-section test. When the input ends in
// place of that value (the marker was the last line), the marker is treated as its rule
// says (kept or dropped) and nothing is inserted after it.
#pragma once

#include "upgrade/dispatcher.h"
#include "upgrade/model_stream.h"

namespace zv::upgrade {

// "=l": every line beginning ":s" is written with "u" in place of the "s".
DispatchState convert_l_section(ModelStream& s);
// "=f": after each ":n" item, an item ":t" with value "List" is inserted.
DispatchState convert_f_section(ModelStream& s);
// "=p": every block is rebuilt around its ":x" and ":y" items; "#0" blocks are dropped.
DispatchState convert_p_section(ModelStream& s);
// "=t": from the first kept block on, items are extended, quoted or dropped, and an end
// line closes the section.
DispatchState convert_t_section(ModelStream& s);
// "=g": ":u" and ":e" items are dropped.
DispatchState convert_g_section(ModelStream& s);

}  // namespace zv::upgrade
