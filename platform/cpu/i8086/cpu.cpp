// The interpreter: one switch over the opcode byte, prefixes folded into the same loop, and
// flags kept in a split form (CF, AF and OF as bits, ZF, SF and PF as the result they come
// from) so that arithmetic costs a few stores.
#include "platform/cpu/i8086/cpu.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace zv::i8086 {

namespace {
enum : int { AX, CX, DX, BX, SP, BP, SI, DI };
enum : int { ES, CS, SS, DS };
Hooks default_hooks;
}  // namespace

uint16_t Hooks::port_in(Cpu&, uint16_t, bool word) { return word ? 0xFFFF : 0xFF; }
void Hooks::port_out(Cpu&, uint16_t, bool, uint16_t) {}
bool Hooks::interrupt(Cpu&, uint8_t, InterruptCause) { return false; }

struct Cpu::Ea {
  bool is_reg;
  uint8_t rm;
  uint16_t off;
  uint32_t base;
};

Cpu::Cpu(Model model) : model_(model), hooks_(&default_hooks), owned_(new char8_t[memory_size]()) {
  mem_ = owned_.get();
  set_flags(0);
}

Cpu::Cpu(Model model, uint8_t* memory)
    : model_(model), hooks_(&default_hooks), mem_(reinterpret_cast<char8_t*>(memory)) {
  set_flags(0);
}

void Cpu::set_hooks(Hooks* hooks) { hooks_ = hooks ? hooks : &default_hooks; }

void Cpu::stop() {
  reason_ = StopReason::stopped;
  remaining_ = 0;
}

void Cpu::set_sreg(int index, uint16_t v) {
  s_[index] = v;
  base_[index] = uint32_t(v) << 4;
}

Registers Cpu::registers() const {
  Registers r;
  r.ax = r_[AX], r.bx = r_[BX], r.cx = r_[CX], r.dx = r_[DX];
  r.sp = r_[SP], r.bp = r_[BP], r.si = r_[SI], r.di = r_[DI];
  r.cs = s_[CS], r.ds = s_[DS], r.es = s_[ES], r.ss = s_[SS];
  r.ip = ip_;
  r.flags = flags();
  return r;
}

void Cpu::set_registers(const Registers& r) {
  r_[AX] = r.ax, r_[BX] = r.bx, r_[CX] = r.cx, r_[DX] = r.dx;
  r_[SP] = r.sp, r_[BP] = r.bp, r_[SI] = r.si, r_[DI] = r.di;
  set_sreg(CS, r.cs), set_sreg(DS, r.ds), set_sreg(ES, r.es), set_sreg(SS, r.ss);
  ip_ = r.ip;
  set_flags(r.flags);
}

uint16_t Cpu::flags() const {
  uint32_t pf = (std::popcount(unsigned(pr_ & 0xFF)) & 1) ^ 1;
  return uint16_t(0xF002 | cf_ | pf << 2 | af_ << 4 | uint32_t(zr_ == 0) << 6 | uint32_t(sr_ >> 15) << 7 |
                  tf_ << 8 | if_ << 9 | df_ << 10 | of_ << 11);
}

void Cpu::set_flags(uint16_t f) {
  cf_ = f & 1;
  pr_ = (f & PF) ? 0 : 1;
  af_ = (f >> 4) & 1;
  zr_ = (f & ZF) ? 0 : 1;
  sr_ = (f & SF) ? 0x8000 : 0;
  tf_ = (f >> 8) & 1;
  if_ = (f >> 9) & 1;
  df_ = (f >> 10) & 1;
  of_ = (f >> 11) & 1;
}

void Cpu::push(uint16_t v) {
  r_[SP] = uint16_t(r_[SP] - 2);
  store16(base_[SS], r_[SP], v);
}

uint16_t Cpu::pop() {
  uint16_t v = load16(base_[SS], r_[SP]);
  r_[SP] = uint16_t(r_[SP] + 2);
  return v;
}

void Cpu::interrupt_through_table(uint8_t vector) {
  push(flags());
  push(s_[CS]);
  push(ip_);
  tf_ = if_ = 0;
  uint16_t ip = read16(vector * 4u);
  set_sreg(CS, read16(vector * 4u + 2));
  ip_ = ip;
}

void Cpu::raise(uint8_t vector, InterruptCause cause) {
  if (!hooks_->interrupt(*this, vector, cause)) interrupt_through_table(vector);
}

template <typename T>
void Cpu::set_szp(T r) {
  if constexpr (sizeof(T) == 1) {
    zr_ = r, sr_ = uint16_t(r << 8), pr_ = r;
  } else {
    zr_ = sr_ = pr_ = r;
  }
}

bool Cpu::condition(int cc) const {
  bool v;
  switch (cc >> 1) {
    case 0: v = of_; break;
    case 1: v = cf_; break;
    case 2: v = zr_ == 0; break;
    case 3: v = cf_ || zr_ == 0; break;
    case 4: v = sr_ >> 15; break;
    case 5: v = !(std::popcount(unsigned(pr_ & 0xFF)) & 1); break;
    case 6: v = (sr_ >> 15) != of_; break;
    default: v = zr_ == 0 || (sr_ >> 15) != of_; break;
  }
  return v != bool(cc & 1);
}

// ADD OR ADC SBB AND SUB XOR CMP, by the reg field of their encoding.
template <typename T>
T Cpu::alu(int op, T a, T b) {
  constexpr unsigned W = sizeof(T) * 8;
  uint32_t r;
  switch (op) {
    case 0:
      r = uint32_t(a) + b;
      goto add;
    case 2:
      r = uint32_t(a) + b + cf_;
    add:
      cf_ = (r >> W) & 1;
      of_ = (((a ^ r) & (b ^ r)) >> (W - 1)) & 1;
      af_ = ((a ^ b ^ r) >> 4) & 1;
      break;
    case 3:
      r = uint32_t(a) - b - cf_;
      goto sub;
    case 5:
    case 7:
      r = uint32_t(a) - b;
    sub:
      cf_ = (r >> W) & 1;
      of_ = (((a ^ b) & (a ^ r)) >> (W - 1)) & 1;
      af_ = ((a ^ b ^ r) >> 4) & 1;
      break;
    case 1:
      r = a | b;
      goto logic;
    case 4:
      r = a & b;
      goto logic;
    default:
      r = a ^ b;
    logic:
      cf_ = of_ = af_ = 0;
      break;
  }
  set_szp(T(r));
  return T(r);
}

// ROL ROR RCL RCR SHL SHR SETMO SAR, by the reg field. SETMO, the 8086's undocumented /6,
// sets the operand to all ones; the 80186 does not define it.
template <typename T>
T Cpu::shift(int op, T v, unsigned count) {
  constexpr unsigned W = sizeof(T) * 8;
  if (model_ == Model::i80186) count &= 31;
  if (count == 0) return v;
  switch (op) {
    case 0:
      for (unsigned i = 0; i < count; ++i) cf_ = v >> (W - 1), v = T(v << 1 | cf_);
      of_ = ((v >> (W - 1)) ^ cf_) & 1;
      break;
    case 1:
      for (unsigned i = 0; i < count; ++i) cf_ = v & 1, v = T(v >> 1 | cf_ << (W - 1));
      of_ = ((v >> (W - 1)) ^ (v >> (W - 2))) & 1;
      break;
    case 2:
      for (unsigned i = 0; i < count; ++i) {
        uint32_t out = v >> (W - 1);
        v = T(v << 1 | cf_);
        cf_ = out;
      }
      of_ = ((v >> (W - 1)) ^ cf_) & 1;
      break;
    case 3:
      for (unsigned i = 0; i < count; ++i) {
        uint32_t out = v & 1;
        v = T(v >> 1 | cf_ << (W - 1));
        cf_ = out;
      }
      of_ = ((v >> (W - 1)) ^ (v >> (W - 2))) & 1;
      break;
    case 6:
      v = T(~T(0));
      cf_ = of_ = af_ = 0;
      set_szp(v);
      break;
    case 4:
      for (unsigned i = 0; i < count; ++i) cf_ = v >> (W - 1), v = T(v << 1);
      of_ = ((v >> (W - 1)) ^ cf_) & 1;
      af_ = 0;
      set_szp(v);
      break;
    case 5:
      for (unsigned i = 0; i < count; ++i) of_ = v >> (W - 1), cf_ = v & 1, v = T(v >> 1);
      af_ = 0;
      set_szp(v);
      break;
    default:
      for (unsigned i = 0; i < count; ++i) cf_ = v & 1, v = T(std::make_signed_t<T>(v) >> 1);
      of_ = 0;
      af_ = 0;
      set_szp(v);
      break;
  }
  return v;
}

void Cpu::decode(Ea& ea, uint8_t modrm) {
  unsigned mod = modrm >> 6, rm = modrm & 7;
  ea.rm = uint8_t(rm);
  if (mod == 3) {
    ea.is_reg = true;
    return;
  }
  ea.is_reg = false;
  uint16_t off;
  int seg = DS;
  switch (rm) {
    case 0: off = uint16_t(r_[BX] + r_[SI]); break;
    case 1: off = uint16_t(r_[BX] + r_[DI]); break;
    case 2: off = uint16_t(r_[BP] + r_[SI]), seg = SS; break;
    case 3: off = uint16_t(r_[BP] + r_[DI]), seg = SS; break;
    case 4: off = r_[SI]; break;
    case 5: off = r_[DI]; break;
    case 6:
      if (mod == 0) {
        off = fetch16();
      } else {
        off = r_[BP], seg = SS;
      }
      break;
    default: off = r_[BX]; break;
  }
  if (mod == 1) {
    off = uint16_t(off + int8_t(fetch8()));
  } else if (mod == 2) {
    off = uint16_t(off + fetch16());
  }
  ea.off = off;
  ea.base = base_[seg_ >= 0 ? seg_ : seg];
}

uint8_t Cpu::rm8(const Ea& ea) { return ea.is_reg ? reg8(ea.rm) : load8(ea.base, ea.off); }
uint16_t Cpu::rm16(const Ea& ea) { return ea.is_reg ? r_[ea.rm] : load16(ea.base, ea.off); }
void Cpu::set_rm8(const Ea& ea, uint8_t v) {
  if (ea.is_reg) {
    reg8(ea.rm) = v;
  } else {
    store8(ea.base, ea.off, v);
  }
}
void Cpu::set_rm16(const Ea& ea, uint16_t v) {
  if (ea.is_reg) {
    r_[ea.rm] = v;
  } else {
    store16(ea.base, ea.off, v);
  }
}

// MOVS CMPS STOS LODS SCAS (A4h to AFh) and INS OUTS (6Ch to 6Fh), with their REP forms.
template <typename T>
void Cpu::string_op(uint8_t op) {
  constexpr bool word = sizeof(T) == 2;
  const uint16_t d = df_ ? uint16_t(-int(sizeof(T))) : uint16_t(sizeof(T));
  const uint32_t src = base_[seg_ >= 0 ? seg_ : DS];
  auto load = [&](uint32_t base, uint16_t off) -> T {
    if constexpr (word) {
      return load16(base, off);
    } else {
      return load8(base, off);
    }
  };
  auto store = [&](uint32_t base, uint16_t off, T v) {
    if constexpr (word) {
      store16(base, off, v);
    } else {
      store8(base, off, v);
    }
  };
  T& acc = *reinterpret_cast<T*>(&r_[AX]);
  const uint8_t kind = op & 0xFE;
  auto once = [&] {
    switch (kind) {
      case 0xA4:
        store(base_[ES], r_[DI], load(src, r_[SI]));
        r_[SI] += d, r_[DI] += d;
        break;
      case 0xA6:
        alu<T>(7, load(src, r_[SI]), load(base_[ES], r_[DI]));
        r_[SI] += d, r_[DI] += d;
        break;
      case 0xAA:
        store(base_[ES], r_[DI], acc);
        r_[DI] += d;
        break;
      case 0xAC:
        acc = load(src, r_[SI]);
        r_[SI] += d;
        break;
      case 0xAE:
        alu<T>(7, acc, load(base_[ES], r_[DI]));
        r_[DI] += d;
        break;
      case 0x6C:
        store(base_[ES], r_[DI], T(hooks_->port_in(*this, r_[DX], word)));
        r_[DI] += d;
        break;
      default:
        hooks_->port_out(*this, r_[DX], word, load(src, r_[SI]));
        r_[SI] += d;
        break;
    }
  };
  if (!rep_) {
    once();
    return;
  }
  // Each repetition counts as an instruction; the first is the one run() counted.
  const bool compares = kind == 0xA6 || kind == 0xAE;
  int64_t done = 0;
  while (r_[CX] != 0) {
    once();
    --r_[CX];
    ++done;
    if (compares && (zr_ == 0) != (rep_ == 0xF3)) break;
  }
  if (done > 1) remaining_ -= done - 1, executed_ += uint64_t(done - 1);
}

StopReason Cpu::run(uint64_t budget) {
  reason_ = StopReason::budget;
  executed_ = 0;
  remaining_ = int64_t(std::min<uint64_t>(budget, uint64_t(std::numeric_limits<int64_t>::max())));
  while (remaining_ > 0) {
    --remaining_;
    ++executed_;
    if (tf_) [[unlikely]] {
      step();
      if (reason_ == StopReason::budget) raise(1, InterruptCause::single_step);
    } else {
      step();
    }
  }
  return reason_;
}

#define ZV_ALU_CASES(base, n)                                          \
  case base + 0: {                                                     \
    uint8_t m = fetch8();                                              \
    decode(ea, m);                                                     \
    uint8_t r = alu<uint8_t>(n, rm8(ea), reg8(m >> 3 & 7));            \
    if (n != 7) set_rm8(ea, r);                                        \
    break;                                                             \
  }                                                                    \
  case base + 1: {                                                     \
    uint8_t m = fetch8();                                              \
    decode(ea, m);                                                     \
    uint16_t r = alu<uint16_t>(n, rm16(ea), r_[m >> 3 & 7]);           \
    if (n != 7) set_rm16(ea, r);                                       \
    break;                                                             \
  }                                                                    \
  case base + 2: {                                                     \
    uint8_t m = fetch8();                                              \
    decode(ea, m);                                                     \
    uint8_t r = alu<uint8_t>(n, reg8(m >> 3 & 7), rm8(ea));            \
    if (n != 7) reg8(m >> 3 & 7) = r;                                  \
    break;                                                             \
  }                                                                    \
  case base + 3: {                                                     \
    uint8_t m = fetch8();                                              \
    decode(ea, m);                                                     \
    uint16_t r = alu<uint16_t>(n, r_[m >> 3 & 7], rm16(ea));           \
    if (n != 7) r_[m >> 3 & 7] = r;                                    \
    break;                                                             \
  }                                                                    \
  case base + 4: {                                                     \
    uint8_t r = alu<uint8_t>(n, reg8(0), fetch8());                    \
    if (n != 7) reg8(0) = r;                                           \
    break;                                                             \
  }                                                                    \
  case base + 5: {                                                     \
    uint16_t r = alu<uint16_t>(n, r_[AX], fetch16());                  \
    if (n != 7) r_[AX] = r;                                            \
    break;                                                             \
  }

void Cpu::step() {
  Ea ea;
  start_ip_ = ip_;
  seg_ = -1;
  rep_ = 0;
  const bool i186 = model_ == Model::i80186;
  uint8_t op;
next:
  op = fetch8();
  switch (op) {
    ZV_ALU_CASES(0x00, 0)
    ZV_ALU_CASES(0x08, 1)
    ZV_ALU_CASES(0x10, 2)
    ZV_ALU_CASES(0x18, 3)
    ZV_ALU_CASES(0x20, 4)
    ZV_ALU_CASES(0x28, 5)
    ZV_ALU_CASES(0x30, 6)
    ZV_ALU_CASES(0x38, 7)

    case 0x06: case 0x0E: case 0x16: case 0x1E:
      push(s_[op >> 3]);
      break;
    case 0x0F:
      if (i186) goto undefined;
      [[fallthrough]];
    case 0x07: case 0x17: case 0x1F:
      set_sreg(op >> 3, pop());
      break;
    case 0x26: case 0x2E: case 0x36: case 0x3E:
      seg_ = (op >> 3) & 3;
      goto next;

    case 0x27: {  // DAA
      // The 8086 compares the old AL with 9Fh instead of 99h when AF was set.
      uint8_t al = reg8(0), old = al;
      uint32_t old_cf = cf_, old_af = af_;
      if ((al & 0xF) > 9 || af_) {
        al = uint8_t(al + 6), af_ = 1;
      } else {
        af_ = 0;
      }
      if (old > (old_af ? 0x9F : 0x99) || old_cf) {
        al = uint8_t(al + 0x60), cf_ = 1;
      } else {
        cf_ = 0;
      }
      reg8(0) = al;
      set_szp(al);
      break;
    }
    case 0x2F: {  // DAS
      // As DAA; the 8086 also takes no borrow of the low adjustment into CF.
      uint8_t al = reg8(0), old = al;
      uint32_t old_cf = cf_, old_af = af_;
      cf_ = 0;
      if ((al & 0xF) > 9 || af_) {
        al = uint8_t(al - 6), af_ = 1;
      } else {
        af_ = 0;
      }
      if (old > (old_af ? 0x9F : 0x99) || old_cf) {
        al = uint8_t(al - 0x60), cf_ = 1;
      }
      reg8(0) = al;
      set_szp(al);
      break;
    }
    case 0x37:    // AAA
    case 0x3F: {  // AAS
      uint8_t al = reg8(0);
      if ((al & 0xF) > 9 || af_) {
        if (op == 0x37) {
          al = uint8_t(al + 6), ++reg8(4);
        } else {
          al = uint8_t(al - 6), --reg8(4);
        }
        af_ = cf_ = 1;
      } else {
        af_ = cf_ = 0;
      }
      reg8(0) = al & 0xF;
      set_szp(uint8_t(al & 0xF));
      break;
    }

    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47: {
      uint16_t r = uint16_t(r_[op & 7] + 1);
      of_ = r == 0x8000, af_ = (r & 0xF) == 0;
      set_szp(r);
      r_[op & 7] = r;
      break;
    }
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: {
      uint16_t a = r_[op & 7], r = uint16_t(a - 1);
      of_ = a == 0x8000, af_ = (a & 0xF) == 0;
      set_szp(r);
      r_[op & 7] = r;
      break;
    }
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
      // PUSH SP stores the value SP has after the decrement, as the 8086 and 80186 do.
      r_[SP] = uint16_t(r_[SP] - 2);
      store16(base_[SS], r_[SP], r_[op & 7]);
      break;
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: {
      uint16_t v = pop();
      r_[op & 7] = v;
      break;
    }

    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
      if (i186) {
        execute_186(op);
        break;
      }
      [[fallthrough]];  // the 8086 decodes 60h to 6Fh as the conditional jumps
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: {
      int8_t d = int8_t(fetch8());
      if (condition(op & 15)) ip_ = uint16_t(ip_ + d);
      break;
    }

    case 0x80: case 0x81: case 0x82: case 0x83: {
      uint8_t m = fetch8();
      decode(ea, m);
      int n = m >> 3 & 7;
      if (op & 1) {
        uint16_t a = rm16(ea);
        uint16_t b = op == 0x81 ? fetch16() : uint16_t(int8_t(fetch8()));
        uint16_t r = alu<uint16_t>(n, a, b);
        if (n != 7) set_rm16(ea, r);
      } else {
        uint8_t a = rm8(ea);
        uint8_t r = alu<uint8_t>(n, a, fetch8());
        if (n != 7) set_rm8(ea, r);
      }
      break;
    }
    case 0x84: {
      uint8_t m = fetch8();
      decode(ea, m);
      alu<uint8_t>(4, rm8(ea), reg8(m >> 3 & 7));
      break;
    }
    case 0x85: {
      uint8_t m = fetch8();
      decode(ea, m);
      alu<uint16_t>(4, rm16(ea), r_[m >> 3 & 7]);
      break;
    }
    case 0x86: {
      uint8_t m = fetch8();
      decode(ea, m);
      uint8_t a = rm8(ea), b = reg8(m >> 3 & 7);
      reg8(m >> 3 & 7) = a;
      set_rm8(ea, b);
      break;
    }
    case 0x87: {
      uint8_t m = fetch8();
      decode(ea, m);
      uint16_t a = rm16(ea), b = r_[m >> 3 & 7];
      r_[m >> 3 & 7] = a;
      set_rm16(ea, b);
      break;
    }
    case 0x88: {
      uint8_t m = fetch8();
      decode(ea, m);
      set_rm8(ea, reg8(m >> 3 & 7));
      break;
    }
    case 0x89: {
      uint8_t m = fetch8();
      decode(ea, m);
      set_rm16(ea, r_[m >> 3 & 7]);
      break;
    }
    case 0x8A: {
      uint8_t m = fetch8();
      decode(ea, m);
      reg8(m >> 3 & 7) = rm8(ea);
      break;
    }
    case 0x8B: {
      uint8_t m = fetch8();
      decode(ea, m);
      r_[m >> 3 & 7] = rm16(ea);
      break;
    }
    case 0x8C: {
      uint8_t m = fetch8();
      if (i186 && (m & 0x20)) goto undefined;
      decode(ea, m);
      set_rm16(ea, s_[m >> 3 & 3]);
      break;
    }
    case 0x8D: {
      uint8_t m = fetch8();
      if ((m >> 6) == 3) goto undefined;
      decode(ea, m);
      r_[m >> 3 & 7] = ea.off;
      break;
    }
    case 0x8E: {
      uint8_t m = fetch8();
      if (i186 && ((m & 0x20) || (m >> 3 & 3) == CS)) goto undefined;
      decode(ea, m);
      set_sreg(m >> 3 & 3, rm16(ea));
      break;
    }
    case 0x8F: {
      uint8_t m = fetch8();
      if (m & 0x38) goto undefined;
      decode(ea, m);
      uint16_t v = pop();
      set_rm16(ea, v);
      break;
    }

    case 0x90:
      break;
    case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
      std::swap(r_[AX], r_[op & 7]);
      break;
    case 0x98:
      r_[AX] = uint16_t(int8_t(reg8(0)));
      break;
    case 0x99:
      r_[DX] = (r_[AX] & 0x8000) ? 0xFFFF : 0;
      break;
    case 0x9A: {
      uint16_t off = fetch16(), seg = fetch16();
      push(s_[CS]);
      push(ip_);
      set_sreg(CS, seg);
      ip_ = off;
      break;
    }
    case 0x9B:
      break;
    case 0x9C:
      push(flags());
      break;
    case 0x9D:
      set_flags(pop());
      break;
    case 0x9E:
      set_flags(uint16_t((flags() & 0xFF00) | reg8(4)));
      break;
    case 0x9F:
      reg8(4) = uint8_t(flags());
      break;

    case 0xA0:
      reg8(0) = load8(base_[seg_ >= 0 ? seg_ : DS], fetch16());
      break;
    case 0xA1:
      r_[AX] = load16(base_[seg_ >= 0 ? seg_ : DS], fetch16());
      break;
    case 0xA2:
      store8(base_[seg_ >= 0 ? seg_ : DS], fetch16(), reg8(0));
      break;
    case 0xA3:
      store16(base_[seg_ >= 0 ? seg_ : DS], fetch16(), r_[AX]);
      break;
    case 0xA4: case 0xA6: case 0xAA: case 0xAC: case 0xAE:
      string_op<uint8_t>(op);
      break;
    case 0xA5: case 0xA7: case 0xAB: case 0xAD: case 0xAF:
      string_op<uint16_t>(op);
      break;
    case 0xA8:
      alu<uint8_t>(4, reg8(0), fetch8());
      break;
    case 0xA9:
      alu<uint16_t>(4, r_[AX], fetch16());
      break;

    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
      reg8(op & 7) = fetch8();
      break;
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
      r_[op & 7] = fetch16();
      break;

    case 0xC0: case 0xC1:
      if (i186) {
        execute_186(op);
        break;
      }
      op |= 2;  // the 8086 decodes C0h and C1h as C2h and C3h
      [[fallthrough]];
    case 0xC2: case 0xC3: {
      uint16_t n = op == 0xC2 ? fetch16() : 0;
      ip_ = pop();
      r_[SP] = uint16_t(r_[SP] + n);
      break;
    }
    case 0xC4: case 0xC5: {
      uint8_t m = fetch8();
      if ((m >> 6) == 3) goto undefined;
      decode(ea, m);
      r_[m >> 3 & 7] = load16(ea.base, ea.off);
      set_sreg(op == 0xC4 ? ES : DS, load16(ea.base, uint16_t(ea.off + 2)));
      break;
    }
    case 0xC6: {
      uint8_t m = fetch8();
      if (m & 0x38) goto undefined;
      decode(ea, m);
      set_rm8(ea, fetch8());
      break;
    }
    case 0xC7: {
      uint8_t m = fetch8();
      if (m & 0x38) goto undefined;
      decode(ea, m);
      set_rm16(ea, fetch16());
      break;
    }
    case 0xC8: case 0xC9:
      if (i186) {
        execute_186(op);
        break;
      }
      op |= 2;  // the 8086 decodes C8h and C9h as CAh and CBh
      [[fallthrough]];
    case 0xCA: case 0xCB: {
      uint16_t n = op == 0xCA ? fetch16() : 0;
      ip_ = pop();
      set_sreg(CS, pop());
      r_[SP] = uint16_t(r_[SP] + n);
      break;
    }
    case 0xCC:
      raise(3, InterruptCause::instruction);
      break;
    case 0xCD:
      raise(fetch8(), InterruptCause::instruction);
      break;
    case 0xCE:
      if (of_) raise(4, InterruptCause::overflow);
      break;
    case 0xCF:
      ip_ = pop();
      set_sreg(CS, pop());
      set_flags(pop());
      break;

    case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
      uint8_t m = fetch8();
      if (i186 && (m >> 3 & 7) == 6) goto undefined;
      decode(ea, m);
      unsigned count = (op & 2) ? reg8(1) : 1;
      if (op & 1) {
        set_rm16(ea, shift<uint16_t>(m >> 3 & 7, rm16(ea), count));
      } else {
        set_rm8(ea, shift<uint8_t>(m >> 3 & 7, rm8(ea), count));
      }
      break;
    }
    case 0xD4: {  // AAM
      uint8_t n = fetch8();
      if (n == 0) {
        raise(0, InterruptCause::divide_error);
        break;
      }
      uint8_t al = reg8(0);
      reg8(4) = al / n;
      reg8(0) = al % n;
      set_szp(reg8(0));
      break;
    }
    case 0xD5: {  // AAD
      uint8_t n = fetch8();
      uint8_t r = alu<uint8_t>(0, reg8(0), uint8_t(reg8(4) * n));
      r_[AX] = r;
      break;
    }
    case 0xD6:  // SALC
      if (i186) goto undefined;
      reg8(0) = cf_ ? 0xFF : 0;
      break;
    case 0xD7:
      reg8(0) = load8(base_[seg_ >= 0 ? seg_ : DS], uint16_t(r_[BX] + reg8(0)));
      break;
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: {
      // Coprocessor escape: with no coprocessor the 8086 only decodes the operand.
      if (i186) goto undefined;
      decode(ea, fetch8());
      break;
    }

    case 0xE0: case 0xE1: case 0xE2: {
      int8_t d = int8_t(fetch8());
      --r_[CX];
      bool go = r_[CX] != 0;
      if (op == 0xE0) go = go && zr_ != 0;
      if (op == 0xE1) go = go && zr_ == 0;
      if (go) ip_ = uint16_t(ip_ + d);
      break;
    }
    case 0xE3: {
      int8_t d = int8_t(fetch8());
      if (r_[CX] == 0) ip_ = uint16_t(ip_ + d);
      break;
    }
    case 0xE4:
      reg8(0) = uint8_t(hooks_->port_in(*this, fetch8(), false));
      break;
    case 0xE5:
      r_[AX] = hooks_->port_in(*this, fetch8(), true);
      break;
    case 0xE6:
      hooks_->port_out(*this, fetch8(), false, reg8(0));
      break;
    case 0xE7:
      hooks_->port_out(*this, fetch8(), true, r_[AX]);
      break;
    case 0xE8: {
      uint16_t d = fetch16();
      push(ip_);
      ip_ = uint16_t(ip_ + d);
      break;
    }
    case 0xE9: {
      uint16_t d = fetch16();
      ip_ = uint16_t(ip_ + d);
      break;
    }
    case 0xEA: {
      uint16_t off = fetch16(), seg = fetch16();
      set_sreg(CS, seg);
      ip_ = off;
      break;
    }
    case 0xEB: {
      int8_t d = int8_t(fetch8());
      ip_ = uint16_t(ip_ + d);
      break;
    }
    case 0xEC:
      reg8(0) = uint8_t(hooks_->port_in(*this, r_[DX], false));
      break;
    case 0xED:
      r_[AX] = hooks_->port_in(*this, r_[DX], true);
      break;
    case 0xEE:
      hooks_->port_out(*this, r_[DX], false, reg8(0));
      break;
    case 0xEF:
      hooks_->port_out(*this, r_[DX], true, r_[AX]);
      break;

    case 0xF1:
      if (i186) goto undefined;
      [[fallthrough]];
    case 0xF0:
      goto next;
    case 0xF2: case 0xF3:
      rep_ = op;
      goto next;
    case 0xF4:
      reason_ = StopReason::halt;
      remaining_ = 0;
      break;
    case 0xF5:
      cf_ ^= 1;
      break;
    case 0xF6: {
      uint8_t m = fetch8();
      int n = m >> 3 & 7;
      if (i186 && n == 1) goto undefined;
      decode(ea, m);
      uint8_t v = rm8(ea);
      switch (n) {
        case 0: case 1:
          alu<uint8_t>(4, v, fetch8());
          break;
        case 2:
          set_rm8(ea, uint8_t(~v));
          break;
        case 3:
          set_rm8(ea, alu<uint8_t>(5, 0, v));
          break;
        case 4: {
          uint16_t r = uint16_t(reg8(0) * v);
          r_[AX] = r;
          cf_ = of_ = (r >> 8) != 0;
          set_szp(uint8_t(r >> 8));
          break;
        }
        case 5: {
          int16_t r = int16_t(int8_t(reg8(0)) * int8_t(v));
          if (rep_ && !i186) r = int16_t(-r);
          r_[AX] = uint16_t(r);
          cf_ = of_ = r != int8_t(r);
          set_szp(uint8_t(r >> 8));
          break;
        }
        case 6: {
          if (v == 0 || r_[AX] / v > 0xFF) {
            raise(0, InterruptCause::divide_error);
            break;
          }
          uint16_t a = r_[AX];
          reg8(0) = uint8_t(a / v);
          reg8(4) = uint8_t(a % v);
          break;
        }
        default: {
          int a = int16_t(r_[AX]), b = int8_t(v);
          if (b == 0) {
            raise(0, InterruptCause::divide_error);
            break;
          }
          int q = a / b, rem = a % b;
          if (rep_ && !i186) q = -q;
          if (q > 127 || q < (i186 ? -128 : -127)) {
            raise(0, InterruptCause::divide_error);
            break;
          }
          reg8(0) = uint8_t(q);
          reg8(4) = uint8_t(rem);
          break;
        }
      }
      break;
    }
    case 0xF7: {
      uint8_t m = fetch8();
      int n = m >> 3 & 7;
      if (i186 && n == 1) goto undefined;
      decode(ea, m);
      uint16_t v = rm16(ea);
      switch (n) {
        case 0: case 1:
          alu<uint16_t>(4, v, fetch16());
          break;
        case 2:
          set_rm16(ea, uint16_t(~v));
          break;
        case 3:
          set_rm16(ea, alu<uint16_t>(5, 0, v));
          break;
        case 4: {
          uint32_t r = uint32_t(r_[AX]) * v;
          r_[AX] = uint16_t(r), r_[DX] = uint16_t(r >> 16);
          cf_ = of_ = (r >> 16) != 0;
          set_szp(uint16_t(r >> 16));
          break;
        }
        case 5: {
          int32_t r = int32_t(int16_t(r_[AX])) * int16_t(v);
          if (rep_ && !i186) r = -r;
          r_[AX] = uint16_t(r), r_[DX] = uint16_t(uint32_t(r) >> 16);
          cf_ = of_ = r != int16_t(r);
          set_szp(uint16_t(uint32_t(r) >> 16));
          break;
        }
        case 6: {
          uint32_t a = uint32_t(r_[DX]) << 16 | r_[AX];
          if (v == 0 || a / v > 0xFFFF) {
            raise(0, InterruptCause::divide_error);
            break;
          }
          r_[AX] = uint16_t(a / v);
          r_[DX] = uint16_t(a % v);
          break;
        }
        default: {
          int64_t a = int32_t(uint32_t(r_[DX]) << 16 | r_[AX]), b = int16_t(v);
          if (b == 0) {
            raise(0, InterruptCause::divide_error);
            break;
          }
          int64_t q = a / b, rem = a % b;
          if (rep_ && !i186) q = -q;
          if (q > 32767 || q < (i186 ? -32768 : -32767)) {
            raise(0, InterruptCause::divide_error);
            break;
          }
          r_[AX] = uint16_t(q);
          r_[DX] = uint16_t(rem);
          break;
        }
      }
      break;
    }
    case 0xF8: cf_ = 0; break;
    case 0xF9: cf_ = 1; break;
    case 0xFA: if_ = 0; break;
    case 0xFB: if_ = 1; break;
    case 0xFC: df_ = 0; break;
    case 0xFD: df_ = 1; break;
    case 0xFE: {
      uint8_t m = fetch8();
      if (m & 0x30) goto undefined;
      decode(ea, m);
      uint8_t a = rm8(ea), r;
      if (m & 0x08) {
        r = uint8_t(a - 1), of_ = a == 0x80, af_ = (a & 0xF) == 0;
      } else {
        r = uint8_t(a + 1), of_ = r == 0x80, af_ = (r & 0xF) == 0;
      }
      set_szp(r);
      set_rm8(ea, r);
      break;
    }
    case 0xFF: {
      uint8_t m = fetch8();
      int n = m >> 3 & 7;
      if (n == 7 && i186) goto undefined;
      if ((n == 3 || n == 5) && (m >> 6) == 3) goto undefined;
      decode(ea, m);
      switch (n) {
        case 0: {
          uint16_t r = uint16_t(rm16(ea) + 1);
          of_ = r == 0x8000, af_ = (r & 0xF) == 0;
          set_szp(r);
          set_rm16(ea, r);
          break;
        }
        case 1: {
          uint16_t a = rm16(ea), r = uint16_t(a - 1);
          of_ = a == 0x8000, af_ = (a & 0xF) == 0;
          set_szp(r);
          set_rm16(ea, r);
          break;
        }
        case 2: {
          uint16_t t = rm16(ea);
          push(ip_);
          ip_ = t;
          break;
        }
        case 3: {
          uint16_t off = load16(ea.base, ea.off), seg = load16(ea.base, uint16_t(ea.off + 2));
          push(s_[CS]);
          push(ip_);
          set_sreg(CS, seg);
          ip_ = off;
          break;
        }
        case 4:
          ip_ = rm16(ea);
          break;
        case 5: {
          uint16_t off = load16(ea.base, ea.off), seg = load16(ea.base, uint16_t(ea.off + 2));
          set_sreg(CS, seg);
          ip_ = off;
          break;
        }
        default: {
          // PUSH SP through this form stores SP after the decrement too.
          r_[SP] = uint16_t(r_[SP] - 2);
          store16(base_[SS], r_[SP], rm16(ea));
          break;
        }
      }
      break;
    }
    default:
    undefined:
      ip_ = start_ip_;
      reason_ = StopReason::undefined_opcode;
      remaining_ = 0;
      --executed_;
      break;
  }
}

// The 80186 additions that share opcodes with 8086 aliases.
void Cpu::execute_186(uint8_t op) {
  Ea ea;
  switch (op) {
    case 0x60: {
      uint16_t sp = r_[SP];
      for (int i = 0; i < 8; ++i) push(i == SP ? sp : r_[i]);
      break;
    }
    case 0x61:
      for (int i = 7; i >= 0; --i) {
        uint16_t v = pop();
        if (i != SP) r_[i] = v;
      }
      break;
    case 0x62: {
      uint8_t m = fetch8();
      if ((m >> 6) == 3) goto undefined;
      decode(ea, m);
      int16_t lo = int16_t(load16(ea.base, ea.off)), hi = int16_t(load16(ea.base, uint16_t(ea.off + 2)));
      int16_t v = int16_t(r_[m >> 3 & 7]);
      if (v < lo || v > hi) {
        // A fault: the return address is the BOUND instruction itself.
        ip_ = start_ip_;
        raise(5, InterruptCause::bound);
      }
      break;
    }
    case 0x68:
      push(fetch16());
      break;
    case 0x6A:
      push(uint16_t(int8_t(fetch8())));
      break;
    case 0x69: case 0x6B: {
      uint8_t m = fetch8();
      decode(ea, m);
      int32_t a = int16_t(rm16(ea));
      int32_t b = op == 0x69 ? int16_t(fetch16()) : int8_t(fetch8());
      int32_t r = a * b;
      r_[m >> 3 & 7] = uint16_t(r);
      cf_ = of_ = r != int16_t(r);
      set_szp(uint16_t(r));
      break;
    }
    case 0x6C: case 0x6E:
      string_op<uint8_t>(op);
      break;
    case 0x6D: case 0x6F:
      string_op<uint16_t>(op);
      break;
    case 0xC0: case 0xC1: {
      uint8_t m = fetch8();
      if ((m >> 3 & 7) == 6) goto undefined;
      decode(ea, m);
      unsigned count = fetch8();
      if (op & 1) {
        set_rm16(ea, shift<uint16_t>(m >> 3 & 7, rm16(ea), count));
      } else {
        set_rm8(ea, shift<uint8_t>(m >> 3 & 7, rm8(ea), count));
      }
      break;
    }
    case 0xC8: {
      uint16_t size = fetch16();
      unsigned level = fetch8() & 31;
      push(r_[BP]);
      uint16_t frame = r_[SP];
      if (level > 0) {
        for (unsigned i = 1; i < level; ++i) {
          r_[BP] = uint16_t(r_[BP] - 2);
          push(load16(base_[SS], r_[BP]));
        }
        push(frame);
      }
      r_[BP] = frame;
      r_[SP] = uint16_t(r_[SP] - size);
      break;
    }
    case 0xC9:
      r_[SP] = r_[BP];
      r_[BP] = pop();
      break;
    default:
    undefined:
      ip_ = start_ip_;
      reason_ = StopReason::undefined_opcode;
      remaining_ = 0;
      --executed_;
      break;
  }
}

}  // namespace zv::i8086
