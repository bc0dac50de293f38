// HiPic raw image reader: header and comment, whole images, single rows.
#include "hipic.h"
#include "file_handle.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "scanlog.h"

// Pixels are moved from the file into memory as raw bytes.
static_assert(std::endian::native == std::endian::little,
              "HiPic pixels are read as raw little-endian uint16 values");

std::string hipic_row_head = "q";
std::string hipic_row_dark = "dark.img";
int16_t hipic_row_width = 0;

// ---------------------------------------------------------------------------
// Header record
// ---------------------------------------------------------------------------
namespace {

uint16_t U16At(const unsigned char* b) {
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

}  // namespace

uint16_t HiPic_Header::comment_length() const { return U16At(bytes + 2); }
int16_t HiPic_Header::width() const { return static_cast<int16_t>(U16At(bytes + 4)); }
int16_t HiPic_Header::height() const { return static_cast<int16_t>(U16At(bytes + 6)); }

// ---------------------------------------------------------------------------
// Opening steps shared by the three readers
// ---------------------------------------------------------------------------
namespace {

using File = FilePtr;

void PrintFileName(const char* name) { std::fprintf(stderr, "File name = %s\n", name); }

// Opens `name`, reads the 64 header bytes into `header.bytes` and the
// comment into `comment`. On 0 the open file `f` stands at the first pixel;
// on failure the file is closed and the messages are printed.
int OpenHiPic(const char* name, HiPic_Header& header, File& f, std::string& comment) {
  f.reset(std::fopen(name, "rb"));
  if (!f) {
    std::printf("can not open %s for input\n", name);
    return kHiPicOpenFailed;
  }
  if (std::fread(header.bytes, 1, sizeof header.bytes, f.get()) < sizeof header.bytes) {
    f.reset();
    std::fprintf(stderr, "EOF in %s (header)\n", name);
    return kHiPicShortHeader;
  }
  if (header.bytes[0] != 'I' || header.bytes[1] != 'M') {
    f.reset();
    std::fprintf(stderr, "This is not HiPIc image file.\n");
    PrintFileName(name);
    return kHiPicNotHiPic;
  }
  if (header.width() < 0 || header.height() < 0) {
    f.reset();
    std::fprintf(stderr, "Bad image size (%d x %d)\n", header.width(), header.height());
    PrintFileName(name);
    return kHiPicBadSize;
  }
  const size_t length = header.comment_length();
  try {
    comment.assign(length, '\0');
  } catch (const std::bad_alloc&) {
    f.reset();
    std::fprintf(stderr, "Connot allocate memory (HiPic_Header.comment)\n");
    PrintFileName(name);
    return kHiPicNoCommentMemory;
  }
  // The whole comment with one read request.
  if (length > 0 && std::fread(comment.data(), 1, length, f.get()) < length) {
    f.reset();
    std::string().swap(comment);
    std::fprintf(stderr, "EOF found (comment)\n");
    PrintFileName(name);
    return kHiPicShortComment;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------
int ReadHiPicHeader(const char* name, HiPic_Header& header) {
  File f;
  std::string comment;
  const int result = OpenHiPic(name, header, f, comment);
  if (result != 0) return result;
  header.comment = std::move(comment);
  return 0;
}

int ReadHiPicImage(const char* name, HiPic_Header& header, std::vector<uint16_t>& pixels) {
  File f;
  std::string comment;
  const int result = OpenHiPic(name, header, f, comment);
  if (result != 0) return result;

  // Both sizes lie in 0..32767, so the count and its byte size fit size_t.
  const size_t count =
      static_cast<size_t>(header.width()) * static_cast<size_t>(header.height());
  // Memory follows the pixels the file really holds, never the header
  // alone: a regular file is read only as far as it goes; a file whose size
  // cannot be known (a pipe) is read in pieces, the buffer growing with the
  // pixels that arrive.
  size_t room = count;
  bool known_size = false;
  struct stat st;
  const long here = std::ftell(f.get());
  if (here >= 0 && fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode)) {
    known_size = true;
    const long long left = st.st_size > here ? (st.st_size - here) / 2 : 0;
    if (static_cast<unsigned long long>(left) < count) room = static_cast<size_t>(left);
  }
  constexpr size_t kFirstPiece = size_t{1} << 20;  // pixels
  std::vector<uint16_t> image;
  size_t read = 0;
  for (size_t want = known_size ? room : std::min(count, kFirstPiece); want > read;) {
    try {
      image.resize(want);
    } catch (const std::bad_alloc&) {
      f.reset();
      std::fprintf(stderr, "Cannot allocate memory (pixels)\n");
      PrintFileName(name);
      return kHiPicNoPixelMemory;
    }
    // One read request for all pixels (for a pipe, one per piece).
    const size_t got = std::fread(image.data() + read, sizeof(uint16_t), want - read, f.get());
    read += got;
    if (read < want || known_size) break;
    want = count - read < read ? count : 2 * read;
  }
  f.reset();
  if (read < count) {
    std::fprintf(stderr, " Error reading %s at %d\n", name, static_cast<int>(read));
    PrintFileName(name);
    return 1;
  }
  header.comment = std::move(comment);
  pixels = std::move(image);
  return 0;
}

int ReadHiPicRow(int image_no, uint16_t* row, size_t capacity, HiPic_Header& header, int layer) {
  const std::string name =
      image_no == 0 ? hipic_row_dark : FormatImageName(hipic_row_head, image_no, ".img");
  // A failure result is layer + 1, which must stay above 0 and within int.
  if (layer < 0 || layer == INT_MAX) {
    std::fprintf(stderr, "Bad layer (%d)\n", layer);
    PrintFileName(name.c_str());
    return kHiPicBadLayer;
  }
  File f;
  std::string comment;
  const int result = OpenHiPic(name.c_str(), header, f, comment);
  if (result != 0) return result;
  std::string().swap(comment);
  std::string().swap(header.comment);  // this reader hands back no comment

  const int16_t width = header.width();
  if (static_cast<size_t>(width) > capacity) {
    f.reset();
    std::fprintf(stderr, "Row buffer too small (%d pixels, room for %zu)\n", width, capacity);
    PrintFileName(name.c_str());
    return kHiPicRowTooSmall;
  }
  // Rows `height` and beyond are not part of the image: whatever bytes
  // follow its last pixel are never taken for a row. Such a layer fails as
  // a row the file ends before, with nothing of it read.
  if (layer >= header.height()) {
    f.reset();
    std::fprintf(stderr, " Error reading %s at %d (%d)\n", name.c_str(), layer, 0);
    PrintFileName(name.c_str());
    return layer + 1;
  }
  // One relative move past the rows before this one (64-bit offset: the
  // product can exceed 32 bits for large layers).
  const long offset = 2L * width * static_cast<long>(layer);
  if (std::fseek(f.get(), offset, SEEK_CUR) != 0) {
    f.reset();
    std::fprintf(stderr, " Error seeking %s.\n", name.c_str());
    PrintFileName(name.c_str());
    return layer + 1;
  }
  // The row with one read request.
  const size_t want = static_cast<size_t>(width);
  const size_t read = want == 0 ? 0 : std::fread(row, sizeof(uint16_t), want, f.get());
  f.reset();
  if (read < want) {
    std::fprintf(stderr, " Error reading %s at %d (%d)\n", name.c_str(), layer,
                 static_cast<int>(read));
    PrintFileName(name.c_str());
    return layer + 1;
  }
  hipic_row_width = width;
  return 0;
}

// ---------------------------------------------------------------------------
// Pixels in pieces
// ---------------------------------------------------------------------------
int HiPicPixelStream::Open(const char* name, HiPic_Header& header) {
  const int result = OpenHeader(name, header);
  return result != 0 ? result : OpenPixels(header);
}

int HiPicPixelStream::OpenHeader(const char* name, HiPic_Header& header) {
  name_ = name;
  file_.reset();
  std::vector<uint16_t>().swap(whole_);
  std::string().swap(comment_);
  taken_ = 0;
  count_ = 0;
  return OpenHiPic(name, header, file_, comment_);
}

int HiPicPixelStream::OpenPixels(HiPic_Header& header) {
  if (!file_) return ReportShort();  // OpenHeader failed or was not called
  // Both sizes lie in 0..32767, so the count and its byte size fit size_t.
  count_ = static_cast<size_t>(header.width()) * static_cast<size_t>(header.height());
  struct stat st;
  const long here = std::ftell(file_.get());
  if (here >= 0 && fstat(fileno(file_.get()), &st) == 0 && S_ISREG(st.st_mode)) {
    // What one read request of all pixels would get, as ReadHiPicImage.
    const long long left = st.st_size > here ? (st.st_size - here) / 2 : 0;
    if (static_cast<unsigned long long>(left) < count_) {
      taken_ = static_cast<size_t>(left);
      return ReportShort();
    }
  } else {
    // Read in growing pieces, as ReadHiPicImage reads a pipe: memory
    // follows the pixels that arrive, not the header alone.
    constexpr size_t kFirstPiece = size_t{1} << 20;  // pixels
    for (size_t want = std::min(count_, kFirstPiece); want > taken_;) {
      try {
        whole_.resize(want);
      } catch (const std::bad_alloc&) {
        file_.reset();
        std::vector<uint16_t>().swap(whole_);
        std::fprintf(stderr, "Cannot allocate memory (pixels)\n");
        PrintFileName(name_.c_str());
        return kHiPicNoPixelMemory;
      }
      taken_ += std::fread(whole_.data() + taken_, sizeof(uint16_t), want - taken_, file_.get());
      if (taken_ < want) break;
      want = count_ - taken_ < taken_ ? count_ : 2 * taken_;
    }
    file_.reset();
    if (taken_ < count_) {
      std::vector<uint16_t>().swap(whole_);
      return ReportShort();
    }
    taken_ = 0;
  }
  header.comment = std::move(comment_);
  return 0;
}

int HiPicPixelStream::Read(uint16_t* out, size_t count) {
  if (count > count_ - taken_) return ReportShort();
  if (count == 0) return 0;
  if (!whole_.empty()) {
    std::memcpy(out, whole_.data() + taken_, count * sizeof(uint16_t));
    taken_ += count;
    return 0;
  }
  if (!file_) return ReportShort();  // not open, or failed before
  const size_t got = std::fread(out, sizeof(uint16_t), count, file_.get());
  taken_ += got;
  return got < count ? ReportShort() : 0;
}

// " Error reading %s at %d\n" with the pixels read in all; the stream is
// closed.
int HiPicPixelStream::ReportShort() {
  file_.reset();
  std::fprintf(stderr, " Error reading %s at %d\n", name_.c_str(), static_cast<int>(taken_));
  PrintFileName(name_.c_str());
  return 1;
}
