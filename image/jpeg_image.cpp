#include "image/jpeg_image.h"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace image {
namespace {

// libjpeg reports a failure by calling error_exit, which must not return;
// its default ends the process.  This one jumps back to the call that
// started the work, with the library's message kept.  Only plain values
// live between the jump's start and its end.
struct JumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void jump_back(j_common_ptr info) {
  auto* errors = reinterpret_cast<JumpingErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->back, 1);
}

// Keeps warnings (a corrupt but decodable file) from reaching standard
// error; a decode that warned is refused, for the file is not whole.
void count_warning(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}

// Runs the library's calls of `compress` with errors that jump back here;
// false, with the message, when one failed.
bool compress_into(const RgbImage& picture, int quality, unsigned char*& out, unsigned long& size,
                   std::string& message) {
  jpeg_compress_struct info{};
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jump_back;
  if (setjmp(errors.back) != 0) {
    jpeg_destroy_compress(&info);
    message = errors.message;
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (quality >= 90) {
    for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.rgb.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

bool decompress_into(std::span<const std::uint8_t> jpeg, RgbImage& picture, std::string& message) {
  jpeg_decompress_struct info{};
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jump_back;
  errors.manager.emit_message = count_warning;
  if (setjmp(errors.back) != 0) {
    jpeg_destroy_decompress(&info);
    message = errors.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture.rgb.data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  const long warnings = errors.manager.num_warnings;
  jpeg_destroy_decompress(&info);
  if (warnings > 0) {
    message = "the file is damaged or cut short";
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(const RgbImage& picture, int quality) {
  if (quality < 1 || quality > 100) throw std::invalid_argument("JPEG quality " + std::to_string(quality) + " is not from 1 to 100");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::string message;
  const bool done = compress_into(picture, quality, out, size, message);
  std::vector<std::uint8_t> bytes;
  if (done) bytes.assign(out, out + size);
  std::free(out);
  if (!done) throw std::runtime_error("cannot encode the JPEG: " + message);
  return bytes;
}

RgbImage decode_jpeg(std::span<const std::uint8_t> jpeg) {
  RgbImage picture;
  std::string message;
  if (!decompress_into(jpeg, picture, message)) throw std::runtime_error("not a whole JPEG file: " + message);
  return picture;
}

}  // namespace image
