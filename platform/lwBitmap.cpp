#include "platform/lwBitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/lwImageCodecs.h"
#include "platform/lwStreams.h"
#include "platform/lwThreads_pages.h"

namespace orvane {

// ---------------------------------------------------------------------------------------------
// Colour conversion.

namespace {
constexpr std::array<uint8_t, 65536> makeUnpremultiplyTable() {
  std::array<uint8_t, 65536> table{};
  for (uint32_t a = 1; a < 256; ++a) {
    for (uint32_t p = 0; p < 256; ++p) {
      const uint32_t c = (p * 255 + a / 2) / a;  // nearest; ties (even a only) go up
      table[a * 256 + p] = static_cast<uint8_t>(c > 255 ? 255 : c);
    }
  }
  return table;  // row a = 0 stays 0
}
}  // namespace

namespace detail {
constinit const std::array<uint8_t, 65536> UnpremultiplyTable = makeUnpremultiplyTable();
}  // namespace detail

void PremultiplyRow(const TAlphaColor* Source, uint32_t* Dest, size_t Count) noexcept {
  for (size_t i = 0; i < Count; ++i) Dest[i] = PremultiplyColor(Source[i]);
}

void UnpremultiplyRow(const uint32_t* Source, TAlphaColor* Dest, size_t Count) noexcept {
  for (size_t i = 0; i < Count; ++i) Dest[i] = UnpremultiplyColor(Source[i]);
}

// ---------------------------------------------------------------------------------------------
// Pixel memory of large bitmaps.

namespace {
// A bitmap of a whole screen or more: its pixels are mapped memory on 2 MiB boundaries that the
// kernel may back with huge pages, so that the first drawing on it faults in a few large pages
// rather than thousands of small ones. Mapped memory comes zeroed (transparent black, as Cairo's
// own surfaces start). A helper thread makes its pages present from the last row up as soon as
// it is mapped, so that the first clearing of a screen made ahead of its first frame (a map's
// canvas, sized before its shapes are added) finds its memory ready.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMappedBitmapBytes = size_t{4} << 20;

struct TMapping {
  void* address;
  size_t length;
  TPagesReadied ready;
};
const cairo_user_data_key_t kMappingKey{};

void Unmap(void* Data) {
  auto* m = static_cast<TMapping*>(Data);
  m->ready.Stop();
  munmap(m->address, m->length);
  delete m;
}

// An ARGB32 image surface; large ones on mapped memory (Cairo's own allocation where mapping
// fails). The status of the answer tells whether it could be made.
cairo_surface_t* createImageSurface(int32_t Width, int32_t Height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, Width);
  const size_t bytes = static_cast<size_t>(std::max(stride, 0)) * static_cast<size_t>(Height);
  if (stride <= 0 || bytes < kMappedBitmapBytes) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  // Whole huge pages: the kernel backs with a huge page only a range advised in full, so the rows
  // past the last boundary would otherwise be faulted in one small page at a time (475 faults
  // for a full-HD screen).
  const size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  const size_t length = whole + kHugePage;
  void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  auto* pixels = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(address) + kHugePage - 1) &
                                                  ~static_cast<uintptr_t>(kHugePage - 1));
  madvise(pixels, whole, MADV_HUGEPAGE);  // advice only: without huge pages the memory still serves
  cairo_surface_t* s = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, Width, Height, stride);
  auto* mapping = new (std::nothrow) TMapping{address, length, {}};
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || mapping == nullptr ||
      cairo_surface_set_user_data(s, &kMappingKey, mapping, Unmap) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    delete mapping;
    munmap(address, length);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  }
  mapping->ready.Start(pixels, bytes);
  return s;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TBitmapData

TBitmapData::~TBitmapData() { Unmap(); }

TBitmapData::TBitmapData(TBitmapData&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      bits_(std::exchange(other.bits_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pitch_(std::exchange(other.pitch_, 0)),
      access_(other.access_) {}

TBitmapData& TBitmapData::operator=(TBitmapData&& other) noexcept {
  if (this != &other) {
    Unmap();
    surface_ = std::exchange(other.surface_, nullptr);
    bits_ = std::exchange(other.bits_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    pitch_ = std::exchange(other.pitch_, 0);
    access_ = other.access_;
  }
  return *this;
}

uint32_t* TBitmapData::Scanline(int32_t Y) const {
  if (Y < 0 || Y >= height_) {
    throw ERangeError("Scanline index out of range (" + std::to_string(Y) + ")");
  }
  return reinterpret_cast<uint32_t*>(bits_ + static_cast<ptrdiff_t>(Y) * pitch_);
}

void TBitmapData::Unmap() noexcept {
  if (!surface_) return;
  if (access_ != TMapAccess::Read) cairo_surface_mark_dirty(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  bits_ = nullptr;
  width_ = height_ = pitch_ = 0;
}

// ---------------------------------------------------------------------------------------------
// TBitmap

TBitmap::TBitmap(int32_t Width, int32_t Height) { SetSize(Width, Height); }

TBitmap::~TBitmap() { release(); }

TBitmap::TBitmap(TBitmap&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this != &other) {
    release();
    surface_ = std::exchange(other.surface_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

void TBitmap::release() noexcept {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  width_ = height_ = 0;
}

void TBitmap::SetSize(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) {
    release();
    return;
  }
  if (surface_ && Width == width_ && Height == height_) return;
  if (Width > MaxBitmapSide || Height > MaxBitmapSide) {
    throw EBitmapError("Bitmap size too big (" + std::to_string(Width) + " x " + std::to_string(Height) + ")");
  }
  // A new image surface is transparent black.
  cairo_surface_t* s = createImageSurface(Width, Height);
  const cairo_status_t status = cairo_surface_status(s);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw EBitmapError("Cannot create a bitmap of " + std::to_string(Width) + " x " + std::to_string(Height) +
                       ": " + cairo_status_to_string(status));
  }
  release();
  surface_ = s;
  width_ = Width;
  height_ = Height;
}

void TBitmap::Clear(TAlphaColor Color) {
  TBitmapData data;
  if (!Map(TMapAccess::Write, data)) return;
  const uint32_t p = PremultiplyColor(Color);
  for (int32_t y = 0; y < data.Height(); ++y) {
    uint32_t* row = data.Scanline(y);
    std::fill(row, row + data.Width(), p);
  }
}

void TBitmap::Assign(const TBitmap& Source) {
  if (&Source == this) return;
  if (Source.IsEmpty()) {
    release();
    return;
  }
  TBitmap copy(Source.width_, Source.height_);
  cairo_surface_flush(Source.surface_);
  const int32_t srcPitch = cairo_image_surface_get_stride(Source.surface_);
  const int32_t dstPitch = cairo_image_surface_get_stride(copy.surface_);
  const uint8_t* src = cairo_image_surface_get_data(Source.surface_);
  uint8_t* dst = cairo_image_surface_get_data(copy.surface_);
  const size_t rowBytes = static_cast<size_t>(Source.width_) * 4;
  for (int32_t y = 0; y < Source.height_; ++y) {
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstPitch, src + static_cast<ptrdiff_t>(y) * srcPitch, rowBytes);
  }
  cairo_surface_mark_dirty(copy.surface_);
  *this = std::move(copy);
}

std::unique_ptr<TBitmap> TBitmap::Clone() const {
  auto result = std::make_unique<TBitmap>();
  result->Assign(*this);
  return result;
}

size_t TBitmap::MemorySize() const noexcept {
  if (!surface_) return 0;
  return static_cast<size_t>(cairo_image_surface_get_stride(surface_)) * static_cast<size_t>(height_);
}

TAlphaColor TBitmap::GetPixel(int32_t X, int32_t Y) const {
  if (!surface_ || X < 0 || Y < 0 || X >= width_ || Y >= height_) return 0;
  cairo_surface_flush(surface_);
  const uint8_t* row = cairo_image_surface_get_data(surface_) +
                       static_cast<ptrdiff_t>(Y) * cairo_image_surface_get_stride(surface_);
  uint32_t p;
  std::memcpy(&p, row + static_cast<ptrdiff_t>(X) * 4, 4);
  return UnpremultiplyColor(p);
}

void TBitmap::SetPixel(int32_t X, int32_t Y, TAlphaColor Color) {
  if (!surface_ || X < 0 || Y < 0 || X >= width_ || Y >= height_) return;
  cairo_surface_flush(surface_);
  uint8_t* row = cairo_image_surface_get_data(surface_) +
                 static_cast<ptrdiff_t>(Y) * cairo_image_surface_get_stride(surface_);
  const uint32_t p = PremultiplyColor(Color);
  std::memcpy(row + static_cast<ptrdiff_t>(X) * 4, &p, 4);
  cairo_surface_mark_dirty_rectangle(surface_, X, Y, 1, 1);
}

bool TBitmap::Map(TMapAccess Access, TBitmapData& Data) {
  Data.Unmap();
  if (!surface_) return false;
  cairo_surface_flush(surface_);
  Data.surface_ = cairo_surface_reference(surface_);
  Data.bits_ = cairo_image_surface_get_data(surface_);
  Data.width_ = width_;
  Data.height_ = height_;
  Data.pitch_ = cairo_image_surface_get_stride(surface_);
  Data.access_ = Access;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Loading and saving.

bool TBitmap::LoadFromBytes(const uint8_t* Data, size_t Size) { return DecodeImage(Data, Size, *this); }

bool TBitmap::LoadFromStream(TStream& Stream) {
  try {
    const int64_t pos = Stream.Position();
    const int64_t size = Stream.Size();
    const int64_t count = size > pos ? size - pos : 0;
    if (count > static_cast<int64_t>(MaxEncodedImageBytes)) {
      Stream.Seek(0, soFromEnd);
      release();
      return false;
    }
    if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream)) {
      // Decode in place; the vector is not touched while decoding.
      const bool ok = count > 0 ? DecodeImage(memory->Memory() + pos, static_cast<size_t>(count), *this)
                                : DecodeImage(nullptr, 0, *this);
      Stream.Seek(0, soFromEnd);
      return ok;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    int64_t done = 0;
    while (done < count) {
      const int64_t n = Stream.Read(bytes.data() + done, count - done);
      if (n <= 0) break;
      done += n;
    }
    if (done != count) {
      release();
      return false;
    }
    return DecodeImage(bytes.data(), bytes.size(), *this);
  } catch (const EStreamError&) {
    release();
    return false;
  }
}

bool TBitmap::LoadFromFile(const std::string& FileName) {
  try {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    return LoadFromStream(file);
  } catch (const EStreamError&) {
    release();
    return false;
  }
}

bool TBitmap::SaveToBytes(std::vector<uint8_t>& Bytes) const { return EncodePng(*this, Bytes); }

bool TBitmap::SaveToStream(TStream& Stream) const {
  std::vector<uint8_t> bytes;
  if (!EncodePng(*this, bytes)) return false;
  try {
    Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return true;
  } catch (const EStreamError&) {
    return false;
  }
}

bool TBitmap::SaveToFile(const std::string& FileName) const {
  std::vector<uint8_t> bytes;
  if (!EncodePng(*this, bytes)) return false;
  try {
    TFileStream file(FileName, fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return true;
  } catch (const EFCreateError&) {
    return false;
  } catch (const EStreamError&) {
    std::remove(FileName.c_str());  // do not leave a cut-off file behind
    return false;
  }
}

}  // namespace orvane
