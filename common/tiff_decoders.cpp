// The TIFF strip decoders: uncompressed, PackBits and LZW. Each takes the
// bytes of one strip from the reader's stream and hands out the decoded
// bytes; each checks that its strip is used up exactly.
#include <cstring>

#include "tiff_internal.h"

// ---------------------------------------------------------------------------
// Uncompressed
// ---------------------------------------------------------------------------

void BeginRawStrip(TiffStream& s, uint32_t offset, uint32_t byte_count) {
  s.Seek(offset);
  s.strip_left = byte_count;
}

void FailRawTooFew(TiffStream& s) { TiffFail(s, "too few codes."); }

void ReadRawBytes(TiffStream& s, uint8_t* out, size_t n) {
  while (n > 0) {
    if (s.strip_left == 0) FailRawTooFew(s);
    if (s.pos == s.len) s.Refill();
    size_t step = s.len - s.pos;
    if (step > s.strip_left) step = s.strip_left;
    if (step > n) step = n;
    const uint8_t* from = s.buffer + s.pos;
    if (s.reverse_bits) {
      for (size_t i = 0; i < step; ++i) out[i] = kReversedBits[from[i]];
    } else {
      std::memcpy(out, from, step);
    }
    s.pos += step;
    s.strip_left -= static_cast<uint32_t>(step);
    out += step;
    n -= step;
  }
}

void EndRawStrip(TiffStream& s) {
  if (s.strip_left != 0) TiffFail(s, "too many codes.");
}

// ---------------------------------------------------------------------------
// PackBits
// ---------------------------------------------------------------------------

void BeginMpbStrip(TiffStream& s, MpbState& m, uint32_t offset, uint32_t byte_count) {
  s.Seek(offset);
  s.strip_left = byte_count;
  m.run_count = 0;
}

void FailMpbTooFew(TiffStream& s) { TiffFail(s, "MPB too few codes."); }

uint8_t ReadMpbHeader(TiffStream& s, MpbState& m) {
  int h = TakeMpbByte(s);
  while (h == 128) h = TakeMpbByte(s);
  if (h < 128) {
    m.run_count = h;  // h + 1 literal bytes, this one included
    return TakeMpbByte(s);
  }
  m.run_count = h - 256;  // 257 - h copies, this one included
  m.run_byte = TakeMpbByte(s);
  return m.run_byte;
}

void EndMpbStrip(TiffStream& s, MpbState& m) {
  if (m.run_count != 0 || s.strip_left != 0) TiffFail(s, "MPB too many codes.");
}

// ---------------------------------------------------------------------------
// LZW
// ---------------------------------------------------------------------------

namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstCode = 258;
constexpr int kTableSize = 4096;
constexpr int kStackSize = 4097;

// One code of the current width, most significant bit first.
inline int TakeCode(TiffStream& s, LzwState& z) {
  while (z.bit_count < z.code_width) {
    if (s.strip_left == 0) TiffFail(s, "LZW too few codes.");
    z.bit_buffer = (z.bit_buffer << 8) | TakeStripByte(s);
    z.bit_count += 8;
  }
  z.bit_count -= z.code_width;
  return static_cast<int>(z.bit_buffer >> z.bit_count) & z.code_mask;
}

inline void ResetCodeWidth(LzwState& z) {
  z.code_width = 9;
  z.code_mask = 511;
}

}  // namespace

void BeginLzwStrip(TiffStream& s, LzwState& z, uint32_t offset, uint32_t byte_count) {
  s.Seek(offset);
  s.strip_left = byte_count;
  ResetCodeWidth(z);
  z.bit_count = 0;
  z.bit_buffer = 0;
  if (TakeCode(s, z) != kClearCode) TiffFail(s, "LZW missing first clear code.");
  z.bit_count += z.code_width;  // the first read takes this clear code again
  z.next_code = kFirstCode;
  z.stack_count = 0;
}

uint8_t ReadLzwCode(TiffStream& s, LzwState& z) {
  const int code = TakeCode(s, z);
  if (code == kEndCode) TiffFail(s, "LZW unexpected end of code.");
  if (code == kClearCode) {
    ResetCodeWidth(z);
    z.next_code = kFirstCode;
    const int k = TakeCode(s, z);
    if (k < 256) {
      z.prev_code = k;
      return static_cast<uint8_t>(k);
    }
    if (k == kEndCode) TiffFail(s, "LZW unexpected end of code.");
    TiffFail(s, "LZW unknown code after clear code.");
  }
  if (code > z.next_code) TiffFail(s, "LZW too large code.");

  // The string of the code onto out_stack, last byte at the bottom.
  int n = 0;
  int c = code;
  if (code == z.next_code) {
    // Not in the table yet: the previous string followed by its own first byte.
    n = 1;
    c = z.prev_code;
  }
  while (c >= kFirstCode) {
    if (n == kStackSize) TiffFail(s, "LZW too long string.");
    z.out_stack[n++] = z.lzw_suffix[c];
    c = z.lzw_prefix[c];
  }
  if (n == kStackSize) TiffFail(s, "LZW too long string.");
  const uint8_t first = static_cast<uint8_t>(c);
  z.out_stack[n++] = first;
  if (code == z.next_code) z.out_stack[0] = first;

  if (z.next_code == kTableSize) TiffFail(s, "LZW code table overflow.");
  z.lzw_prefix[z.next_code] = static_cast<uint16_t>(z.prev_code);
  z.lzw_suffix[z.next_code] = first;
  ++z.next_code;
  if (z.next_code == z.code_mask && z.code_width < 12) {
    ++z.code_width;
    z.code_mask = (1 << z.code_width) - 1;
  }

  z.prev_code = code;
  z.stack_count = n - 1;
  return first;
}

void ReadLzwBytes(TiffStream& s, LzwState& z, uint8_t* out, size_t n) {
  while (n > 0) {
    if (z.stack_count == 0) {
      *out++ = ReadLzwCode(s, z);
      --n;
      continue;
    }
    size_t step = static_cast<size_t>(z.stack_count);
    if (step > n) step = n;
    const uint8_t* top = z.out_stack + z.stack_count;
    for (size_t i = 0; i < step; ++i) out[i] = *--top;
    z.stack_count -= static_cast<int>(step);
    out += step;
    n -= step;
  }
}

void EndLzwStrip(TiffStream& s, LzwState& z) {
  int code;
  if (z.next_code == (1 << (z.code_width - 1)) - 1) {
    // The last table entry raised the width. The end code may have been
    // written with the width in force before that entry or (as libtiff
    // writes it) with the raised width: take it at the narrower width, and
    // when that gives neither a clear code nor the end code, at the wider.
    const int wide = z.code_width;
    --z.code_width;
    z.code_mask = z.next_code;
    code = TakeCode(s, z);
    if (code != kClearCode && code != kEndCode) {
      z.bit_count += z.code_width;  // give the narrow code back
      z.code_width = wide;
      z.code_mask = (1 << wide) - 1;
      if (z.bit_count < z.code_width && s.strip_left == 0) TiffFail(s, "LZW missing end of codes.");
      code = TakeCode(s, z);
    }
  } else {
    code = TakeCode(s, z);
  }
  if (code == kClearCode) {
    ResetCodeWidth(z);
    code = TakeCode(s, z);
  }
  if (code != kEndCode) TiffFail(s, "LZW missing end of codes.");
  if (z.stack_count != 0 || s.strip_left != 0) TiffFail(s, "LZW too many codes.");
}
