// The program's name and version as it introduces itself.
#pragma once

namespace zv::upgrade {

inline constexpr char PROGRAM_NAME[] = "novaform";
inline constexpr char PROGRAM_VERSION[] = ZV_VERSION;
inline constexpr char BANNER[] = "NOVAFORM " ZV_VERSION " - Zandrel Vuvu model file upgrader";

}  // namespace zv::upgrade
