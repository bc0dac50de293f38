// Internals of the TIFF reader shared by the reader (tiff_reader.cpp) and
// its strip decoders (tiff_decoders.cpp). Not part of the public surface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "file_handle.h"

// ---------------------------------------------------------------------------
// The open file: a byte stream over a buffer of our own
// ---------------------------------------------------------------------------

// Every number, tag array, description byte and strip byte is taken from the
// file one byte at a time through this stream. A file that ends where a byte
// is still needed ends the program with "unexpected end of file.".
struct TiffStream {
  static constexpr size_t kBufferSize = 64 * 1024;

  const char* path = "";                 // used in every message
  FilePtr file;
  uint8_t* buffer = nullptr;             // kBufferSize bytes
  uint64_t buffer_start = 0;             // file offset of buffer[0]
  size_t pos = 0;                        // next byte within the buffer
  size_t len = 0;                        // valid bytes in the buffer

  // Bytes of the current strip not yet taken from the file.
  uint32_t strip_left = 0;
  // FillOrder 2: the bits of every strip byte are reversed as it is taken,
  // before any decompression.
  bool reverse_bits = false;

  // Refills the buffer from the file position that follows it; ends the
  // program when nothing is left.
  void Refill();
  // Positions the stream at `offset`, counted from the start of the file.
  void Seek(uint64_t offset);

  uint8_t Take() {
    if (pos == len) Refill();
    return buffer[pos++];
  }
  void Skip(size_t n) {
    while (n > 0) {
      if (pos == len) Refill();
      size_t step = len - pos < n ? len - pos : n;
      pos += step;
      n -= step;
    }
  }
};

// Bit reversal of every byte value (FillOrder 2).
extern const std::array<uint8_t, 256> kReversedBits;

// Prints "%s : %s\n" (path, text) on standard error and ends the program
// with status 1 (through EndProgram, see program_end.h).
[[noreturn]] void TiffFail(const TiffStream& s, const char* text);

// ---------------------------------------------------------------------------
// Strip decoders
// ---------------------------------------------------------------------------
//
// A strip decoder is three operations, used for every strip in this order:
// begin once (positions the stream at the strip and sets strip_left), read
// once per byte that the rows of the strip need, end once after the last row
// of the strip (checks that the strip is used up exactly). Each decoder
// takes a strip byte only while strip_left is above 0.

// Takes one byte of the current strip (strip_left must be above 0).
inline uint8_t TakeStripByte(TiffStream& s) {
  --s.strip_left;
  uint8_t b = s.Take();
  return s.reverse_bits ? kReversedBits[b] : b;
}

// Uncompressed (Compression 1).
void BeginRawStrip(TiffStream& s, uint32_t offset, uint32_t byte_count);
[[noreturn]] void FailRawTooFew(TiffStream& s);
inline uint8_t ReadRawByte(TiffStream& s) {
  if (s.strip_left == 0) FailRawTooFew(s);
  return TakeStripByte(s);
}
// n bytes at once into `out`, exactly as n calls of ReadRawByte.
void ReadRawBytes(TiffStream& s, uint8_t* out, size_t n);
void EndRawStrip(TiffStream& s);

// PackBits (Compression 32773, "MPB" in the messages).
struct MpbState {
  int run_count = 0;  // >0 literal bytes to come, <0 minus the copies of run_byte to come
  uint8_t run_byte = 0;
};
void BeginMpbStrip(TiffStream& s, MpbState& m, uint32_t offset, uint32_t byte_count);
uint8_t ReadMpbHeader(TiffStream& s, MpbState& m);  // run_count 0: a new run
[[noreturn]] void FailMpbTooFew(TiffStream& s);
// A header, literal or run byte of the strip.
inline uint8_t TakeMpbByte(TiffStream& s) {
  if (s.strip_left == 0) FailMpbTooFew(s);
  return TakeStripByte(s);
}
inline uint8_t ReadMpbByte(TiffStream& s, MpbState& m) {
  if (m.run_count > 0) {
    --m.run_count;
    return TakeMpbByte(s);
  }
  if (m.run_count < 0) {
    ++m.run_count;
    return m.run_byte;
  }
  return ReadMpbHeader(s, m);
}
void EndMpbStrip(TiffStream& s, MpbState& m);

// LZW (Compression 5): codes most significant bit first, 9 to 12 bits wide,
// the width raised one code early.
struct LzwState {
  int code_width = 9;
  int code_mask = 511;
  int next_code = 258;
  int prev_code = 0;
  uint32_t bit_buffer = 0;
  int bit_count = 0;
  int stack_count = 0;
  uint16_t lzw_prefix[4096] = {};
  uint8_t lzw_suffix[4096] = {};
  uint8_t out_stack[4097] = {};  // last byte of a string at the bottom, first on top
};
void BeginLzwStrip(TiffStream& s, LzwState& z, uint32_t offset, uint32_t byte_count);
uint8_t ReadLzwCode(TiffStream& s, LzwState& z);  // stack empty: decode the next code
inline uint8_t ReadLzwByte(TiffStream& s, LzwState& z) {
  if (z.stack_count > 0) return z.out_stack[--z.stack_count];
  return ReadLzwCode(s, z);
}
// n bytes at once into `out`, exactly as n calls of ReadLzwByte.
void ReadLzwBytes(TiffStream& s, LzwState& z, uint8_t* out, size_t n);
void EndLzwStrip(TiffStream& s, LzwState& z);
