/*
 * Maps format names and file extensions onto one constant table, for lookups by a --format name or
 * by a path's extension and for the lists that help and error messages show. Extensions are
 * compared in lower case, and a path without one gets the table's first entry.
 */
#include "tools/render/frame_formats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "image/frame_files.h"

namespace render_tool {
namespace {

// The first entry is the default, and this order is the order of every list built from the table;
// each entry's first extension must be non-null, since the text builders read it unchecked.
constexpr FrameFormat kFrameFormats[] = {
    {"png", {".png", nullptr}, "PNG, lossless", image::frame_png_bytes, false, true},
    {"ppm", {".ppm", nullptr}, "binary PPM (P6), lossless, no compression", image::frame_ppm_bytes, false, true},
    {"jpg", {".jpg", ".jpeg"}, "JPEG at --quality", image::frame_jpeg_bytes, true, true},
    {"raw", {".raw", nullptr}, "the pixel words as they are", image::raw_frame_bytes, false, false},
};

std::string lower_case(std::string text) {
  // Each character goes through unsigned char, since std::tolower is undefined for negative values
  // other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::span<const FrameFormat> frame_formats() { return kFrameFormats; }

const FrameFormat& default_frame_format() { return kFrameFormats[0]; }

const FrameFormat* frame_format_named(std::string_view name) {
  for (const FrameFormat& f : kFrameFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

std::string extension_of(const std::string& path) {
  return std::filesystem::path(path).filename().extension().string();
}

const FrameFormat* frame_format_of_name(const std::string& path) {
  const std::string extension = lower_case(extension_of(path));
  // "-", "out" and a device name have no extension, so they get PNG.
  if (extension.empty()) return &default_frame_format();
  for (const FrameFormat& f : kFrameFormats) {
    for (const char* known : f.extensions) {
      // The null second slot is skipped; "a.JPEG" lowers to ".jpeg" and matches jpg.
      if (known != nullptr && extension == known) return &f;
    }
  }
  return nullptr;
}

std::string frame_extensions_text() {
  std::string text;
  for (const FrameFormat& f : kFrameFormats) {
    text += (text.empty() ? "" : ", ") + std::string(f.extensions[0]);
    // The second extension follows in parentheses: ".jpg (.jpeg)".
    if (f.extensions[1] != nullptr) text += std::string(" (") + f.extensions[1] + ")";
  }
  return text;
}

std::string frame_format_names(const std::string& separator) {
  std::string text;
  for (const FrameFormat& f : kFrameFormats) text += (text.empty() ? "" : separator) + std::string(f.name);
  return text;
}

}  // namespace render_tool
