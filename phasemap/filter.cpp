// The frequency-filter pipeline shared by the phase-map makers.
//
// Only the cropped window of the log map is ever seen by a caller, so the
// whole pipeline runs in one grid buffer: the window is written into it,
// transformed, filtered in place (each spectrum value is replaced by its
// filtered value, which is exactly what a separate filtered copy would
// hold), transformed back, and the logarithm is taken only over the crop,
// whose values are packed at the start of the same buffer. The values are
// the same, bit for bit, as those of a pipeline that keeps the spectrum and
// the filtered spectrum apart and builds the full log map first.
#include "filter.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "cpu_avx2.h"
#include "fft.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------
namespace {

constexpr int kLargestFftSize = 4096;  // the largest grid ChooseFftSize yields
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInitialMaximum = -100000.0;
constexpr double kInitialMinimum = 100000.0;

}  // namespace

// ---------------------------------------------------------------------------
// Grid size
// ---------------------------------------------------------------------------
int ChooseFftSize(int width) {
  int k = 1;
  double v = std::ldexp(1.0, k);
  for (;;) {
    if (v + 1.0 > static_cast<double>(width)) return 1 << k;
    ++k;
    v = std::ldexp(1.0, k);
    if (!(v < static_cast<double>(kLargestFftSize) + 1.0)) return 0;
  }
}

// ---------------------------------------------------------------------------
// Pipeline stages (grid: 2*G*G+1 doubles, element (r, s) at 2*(r*G+s)+1)
// ---------------------------------------------------------------------------
namespace {

// Element of the grid (row-major) where window value (0, 0) goes. With the
// column rotation the window starts at element ((G-height)*G)/2 +
// (G-width)/2, which for an odd height is half a row further on than the
// centred place; rows that pass the last column go on in the next grid row.
std::size_t FirstWindowElement(int width, int height, int G, bool column_rotation) {
  const std::size_t g = static_cast<std::size_t>(G);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  return column_rotation ? ((g - h) * g) / 2 + (g - w) / 2 : ((g - h) / 2) * g + (g - w) / 2;
}

// The frequency filter of one spectrum row: every frequency (u, v) of row
// r is multiplied by
// mu / (mu + coef_a*coef_b*(2*pi/(G*pixel_pitch))^2*(u^2+v^2)), evaluated as
// (value*mu) / (((u^2+v^2)*K)*P + mu) with K = (2*pi/(G*pixel_pitch))^2 and
// P = coef_b*coef_a. Row and column G/2 count as +G/2. `src` and `dst`
// hold G interleaved complex values.
struct FrequencyFilter {
  double K = 0.0;
  double P = 0.0;
  double mu = 0.0;
  int G = 0;
  bool avx2 = false;

  FrequencyFilter(const PrParams& params, int grid) : G(grid) {
    const double step = kTwoPi / (static_cast<double>(G) * params.pixel_pitch);
    K = step * step;
    P = params.coef_b * params.coef_a;
    mu = params.mu;
#if PCT_HAVE_AVX2
    avx2 = CpuHasAvx2();
#endif
  }

  // The denominator of the factor at the frequencies with u^2+v^2 = d.
  double Denominator(int d) const { return ((static_cast<double>(d) * K) * P) + mu; }

  // Row r of the spectrum from `src` into `dst` (G interleaved complex
  // values each).
  void Row(int r, const double* src, double* dst) const {
    const int half = G / 2;
    const int v = r <= half ? r : r - G;
    int s = 0;
#if PCT_HAVE_AVX2
    if (avx2) s = RowAvx2(v, src, dst);
#endif
    for (; s < G; ++s) {
      const int u = s <= half ? s : s - G;
      const double den = Denominator(u * u + v * v);
      dst[2 * s] = (src[2 * s] * mu) / den;
      dst[2 * s + 1] = (src[2 * s + 1] * mu) / den;
    }
  }

#if PCT_HAVE_AVX2
  // Four frequencies per step, each with the same operations in the same
  // order as above; returns the first frequency left to do.
  __attribute__((target("avx2"))) int RowAvx2(int v, const double* src, double* dst) const {
    const int half = G / 2;
    const __m128i vv = _mm_set1_epi32(v * v);
    const __m128i halves = _mm_set1_epi32(half);
    const __m128i grid = _mm_set1_epi32(G);
    const __m256d k = _mm256_set1_pd(K);
    const __m256d p = _mm256_set1_pd(P);
    const __m256d m = _mm256_set1_pd(mu);
    int s = 0;
    for (; s + 4 <= G; s += 4) {
      const __m128i column = _mm_add_epi32(_mm_set1_epi32(s), _mm_setr_epi32(0, 1, 2, 3));
      const __m128i u = _mm_sub_epi32(column, _mm_and_si128(_mm_cmpgt_epi32(column, halves), grid));
      const __m128i d = _mm_add_epi32(_mm_mullo_epi32(u, u), vv);
      const __m256d den = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(d), k), p), m);
      const __m256d den01 = _mm256_permute4x64_pd(den, 0x50);  // den0, den0, den1, den1
      const __m256d den23 = _mm256_permute4x64_pd(den, 0xFA);  // den2, den2, den3, den3
      _mm256_storeu_pd(dst + 2 * s, _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(src + 2 * s), m), den01));
      _mm256_storeu_pd(dst + 2 * s + 4, _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(src + 2 * s + 4), m), den23));
    }
    return s;
  }
#endif
};

// The G complex values of `src` into `line` in bit-reversed order: line
// position p takes value place[p] (the bit reversal is its own inverse).
// Gathering (reads scattered, writes in order) keeps a grid row of 4096
// values fast, where scattered writes are slow.
void GatherPlaced(const double* src, const std::uint16_t* place, std::size_t G, double* line) {
  for (std::size_t p = 0; p < G; ++p) {
    const double* from = src + 2 * place[p];
    line[2 * p] = from[0];
    line[2 * p + 1] = from[1];
  }
}

// Writes -ln|re/(G*G)| of the crop into `out` (row y at out + y*width) and
// finds its extremes. With the column rotation, map column s is read from
// grid column s + G/2 (for s < G/2) or s - G/2. `out` may be the grid
// itself (position 1 on): map row y then ends before grid row y + 1 starts,
// so it never overwrites a grid value still to be read, except that the
// first map row may overlap the first grid row; that row goes through
// `row` (width values) when it does.
void CropLogMap(const double* grid, int width, int height, int G, bool column_rotation,
                double* out, double* row, double* maximum, double* minimum) {
  // G*G is a power of two, so dividing by it and multiplying by its exact
  // inverse round the same real number: the same value, bit for bit.
  const double inverse_norm = 1.0 / static_cast<double>(G * G);
  const int half = G / 2;
  const int row0 = (G - height) / 2;
  const int col0 = (G - width) / 2;
  const std::size_t g = static_cast<std::size_t>(G);
  const std::size_t w = static_cast<std::size_t>(width);
  double max_value = kInitialMaximum;
  double min_value = kInitialMinimum;
  for (int y = 0; y < height; ++y) {
    const double* src = grid + 2 * static_cast<std::size_t>(row0 + y) * g + 1;
    double* dst = out + static_cast<std::size_t>(y) * w;
    const bool overlaps = dst < src + 2 * g && src < dst + w;
    double* values = overlaps ? row : dst;
    for (int x = 0; x < width; ++x) {
      const int s = col0 + x;
      const int column = !column_rotation ? s : (s < half ? s + half : s - half);
      const double q = src[2 * column] * inverse_norm;
      const double t = 0.0 - std::log(std::sqrt(q * q));
      if (t < min_value) min_value = t;
      if (t > max_value) max_value = t;
      values[x] = t;
    }
    if (overlaps) std::memmove(dst, values, w * sizeof(double));
  }
  *maximum = max_value;
  *minimum = min_value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Where the filter is not a number
// ---------------------------------------------------------------------------
bool FindUndefinedFilterFrequency(const PrParams& params, int fft_size, int* u, int* v) {
  const FrequencyFilter filter(params, fft_size);
  const double mu = filter.mu;
  // The factor depends on u^2 + v^2 alone: the frequencies (|u|, |v|) with
  // v <= u <= fft_size/2 take every value the grid has. A row of them is
  // checked without a branch, and searched only when it holds a bad one.
  const auto undefined = [&](int a, int b) {
    return !(std::fabs(mu / filter.Denominator(a * a + b * b)) <= DBL_MAX);
  };
  const int half = fft_size / 2;
  for (int a = 0; a <= half; ++a) {
    bool bad = false;
    for (int b = 0; b <= a; ++b) bad |= undefined(a, b);
    if (!bad) continue;
    for (int b = 0; b <= a; ++b) {
      if (undefined(a, b)) {
        *u = a;
        *v = b;
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// The grid
// ---------------------------------------------------------------------------
bool FilterGrid::Allocate(int width, int height, int fft_size, bool column_rotation) {
  const int G = fft_size;
  if (data_ != nullptr) return false;
  // The grids ChooseFftSize yields: a power of two from 2 to 4096.
  if (G < 2 || G > kLargestFftSize || !std::has_single_bit(static_cast<unsigned>(G))) return false;
  if (width < 1 || width > G || height < 1 || height > G) return false;
  if (!forward_.Init(G, G, +1) || !inverse_.Init(G, G, -1)) return false;
  const std::size_t g = static_cast<std::size_t>(G);
  const std::size_t w = static_cast<std::size_t>(width);
  first_ = FirstWindowElement(width, height, G, column_rotation);
  try {
    lines_.assign(4 * g, 0.0);
    // Later also one filtered spectrum row.
    rows_.assign(2 * w + 1 > 2 * g ? 2 * w + 1 : 2 * g, 0.0);
    sources_.assign(2 * g, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Where each place of a grid row of the window takes its value from.
  // rows_ holds two window rows and a 0: [row A | row B | 0]. A grid row
  // holds the end of the window row before it (when rows run on) and the
  // start of its own: column c from its own row at x = c - column0, from
  // the row before at x = c - column0 + G, or 0. Every grid row of the
  // window has the same columns, so two tables serve: one with the own row
  // in B (sources_[0..G)), one with it in A (sources_[G..2G)).
  const std::size_t column0 = first_ % g;
  const std::uint16_t* place = forward_.ColumnPlaces();
  for (std::size_t p = 0; p < g; ++p) {
    const std::size_t c = place[p];
    std::uint32_t own_in_b = static_cast<std::uint32_t>(2 * w);  // the 0
    std::uint32_t own_in_a = own_in_b;
    if (c >= column0 && c - column0 < w) {
      own_in_b = static_cast<std::uint32_t>(w + c - column0);
      own_in_a = static_cast<std::uint32_t>(c - column0);
    } else if (c + g < column0 + w) {
      own_in_b = static_cast<std::uint32_t>(c + g - column0);
      own_in_a = static_cast<std::uint32_t>(w + c + g - column0);
    }
    sources_[p] = own_in_b;
    sources_[g + p] = own_in_a;
  }
  // The complex values (position 1 on) start on a huge-page boundary;
  // position 0, never touched, lies before it.
  void* memory = grid_.Allocate((2 * g * g + 1) * sizeof(double), sizeof(double));
  if (memory == nullptr) return false;
  data_ = static_cast<double*>(memory);
  width_ = width;
  height_ = height;
  size_ = G;
  column_rotation_ = column_rotation;
  next_y_ = 0;
  same_row_before_ = false;
  line_row_ = first_ / g;
  return true;
}

// A transformed row goes to its place for the column pass.
void FilterGrid::StoreRow(const double* line, std::size_t row) {
  const std::size_t g = static_cast<std::size_t>(size_);
  std::memcpy(data_ + 1 + 2 * g * forward_.RowPlace(row), line, 2 * g * sizeof(double));
}

// Window row y fills grid row line_row_ together with the end of row y - 1
// when rows run on (one window row starts in every grid row of the window,
// later rows at least one grid row further on, so the grid row is then
// complete). The row is gathered into the first line in the order the row
// transform wants, transformed and stored. When the last window row runs
// on, one more grid row holds its end alone. Grid rows without any window
// value stay zero: their transform is zero.
//
// A grid row whose values are those of the grid row before it (a window
// row equal to the one before, and when rows run on, equal to the one
// before that too; the unit window of flatwave) has the same transform,
// which the first line still holds: it is stored again.
void FilterGrid::NextWindowRow() {
  const std::size_t g = static_cast<std::size_t>(size_);
  const std::size_t w = static_cast<std::size_t>(width_);
  double* line = lines_.data();
  const std::uint32_t* source = sources_.data() + (next_y_ % 2 == 0 ? 0 : g);
  const auto fill = [&]() {
    for (std::size_t p = 0; p < g; ++p) {
      line[2 * p] = rows_[source[p]];
      line[2 * p + 1] = 0.0;
    }
    forward_.TransformPlacedRow(line);
    StoreRow(line, line_row_);
    ++line_row_;
  };
  const double* own = rows_.data() + (next_y_ % 2 == 0 ? w : 0);
  const double* before = rows_.data() + (next_y_ % 2 == 0 ? 0 : w);
  const bool runs_on = first_ % g + w > g;
  const bool same_row = next_y_ > 0 && std::memcmp(own, before, w * sizeof(double)) == 0;
  if (same_row && (!runs_on || same_row_before_)) {
    StoreRow(line, line_row_);
    ++line_row_;
  } else {
    fill();
  }
  same_row_before_ = same_row;
  ++next_y_;
  const std::size_t end = first_ + static_cast<std::size_t>(next_y_ - 1) * g + w;
  if (next_y_ == height_ && end > line_row_ * g) {
    // The last window row ran on: its end alone, the own row empty.
    double* own = rows_.data() + (next_y_ % 2 == 0 ? w : 0);
    std::memset(own, 0, w * sizeof(double));
    source = sources_.data() + (next_y_ % 2 == 0 ? 0 : g);
    fill();
  }
}

void FilterGrid::Filter(const PrParams& params, double* maximum, double* minimum) {
  const std::size_t g = static_cast<std::size_t>(size_);
  double* values = data_ + 1;
  forward_.TransformColumns(values);
  std::fputs("fft\t", stderr);
  std::fflush(stderr);

  // The row pass of the inverse transform with the filter: rows r and
  // RowPlace(r) trade places, so both are filtered, gathered into the two
  // lines in the order the row transform wants, transformed there and
  // stored.
  const FrequencyFilter filter(params, size_);
  const std::uint16_t* place = inverse_.ColumnPlaces();
  double* first = lines_.data();
  double* second = first + 2 * g;
  double* spectrum = rows_.data();  // a filtered row before its reordering
  for (std::size_t r = 0; r < g; ++r) {
    const std::size_t partner = inverse_.RowPlace(r);
    if (partner < r) continue;  // done with it
    filter.Row(static_cast<int>(r), values + 2 * g * r, spectrum);
    GatherPlaced(spectrum, place, g, first);
    inverse_.TransformPlacedRow(first);
    if (partner != r) {
      filter.Row(static_cast<int>(partner), values + 2 * g * partner, spectrum);
      GatherPlaced(spectrum, place, g, second);
      inverse_.TransformPlacedRow(second);
      std::memcpy(values + 2 * g * r, second, 2 * g * sizeof(double));
    }
    std::memcpy(values + 2 * g * partner, first, 2 * g * sizeof(double));
  }
  inverse_.TransformColumns(values);
  std::fputs("ifft\n", stderr);
  std::fflush(stderr);

  CropLogMap(data_, width_, height_, size_, column_rotation_, data_ + 1, first, maximum, minimum);
}

void FilterGrid::ReleaseBeyondMap() {
  const std::size_t map_end = (1 + static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) * sizeof(double);
  grid_.ReleaseFrom(map_end);
}

// ---------------------------------------------------------------------------
// Public entry
// ---------------------------------------------------------------------------
int FilterTransmission(const double* window, int width, int height, int fft_size,
                       const PrParams& params, bool column_rotation,
                       double* out, double* maximum, double* minimum) {
  if (window == nullptr || out == nullptr || maximum == nullptr || minimum == nullptr) return -1;
  FilterGrid grid;
  if (!grid.Allocate(width, height, fft_size, column_rotation)) return -1;

  // Everything of the window is read here, before `out` (which may be the
  // window itself) is written.
  const std::size_t w = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    std::memcpy(grid.WindowRow(), window + static_cast<std::size_t>(y) * w, w * sizeof(double));
    grid.NextWindowRow();
  }

  grid.Filter(params, maximum, minimum);
  std::memcpy(out, grid.Map(), w * static_cast<std::size_t>(height) * sizeof(double));
  return 0;
}
