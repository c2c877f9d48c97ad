// The machine the layer works on: the one a program installed with use_pc(), else a built-in
// headless machine, so that the layer works before any machine is installed.
#include "setup/screen/headless_pc.h"
#include "setup/screen/text_screen.h"

namespace zv::textscreen {

namespace {
PcMachine* current = nullptr;

PcMachine& default_machine() {
    static HeadlessPc machine;
    return machine;
}
}  // namespace

PcMachine& pc() {
    return current ? *current : default_machine();
}

void use_pc(PcMachine& machine) {
    current = &machine;
}

void use_default_pc() {
    current = nullptr;
}

}  // namespace zv::textscreen
