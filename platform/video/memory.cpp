// Video memory planes.
#include "platform/video/memory.h"

namespace zv::video {

void clear_planes(PlaneMemory& memory) {
    for (auto& plane : memory.planes) plane.fill(0);
}

}  // namespace zv::video
