// Test support: Matroska files as the encoder writes them, reduced to the
// elements that tell a whole video and its frame count.
#pragma once

#include <cstdint>
#include <string>

namespace render_tool::matroska_fixture {

// An element's ID as its bytes ("\x1A\x45\xDF\xA3"), then its size in eight
// bytes (or `size_bytes` as given, such as the unknown size), then `body`.
inline std::string element(const std::string& id, const std::string& body, const std::string& size_bytes = "") {
  std::string size = size_bytes;
  if (size.empty()) {
    size = "\x01";
    for (int shift = 48; shift >= 0; shift -= 8) size += static_cast<char>((body.size() >> shift) & 0xFF);
  }
  return id + size + body;
}

inline const std::string kUnknownSize = "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF";

inline std::string header() { return element("\x1A\x45\xDF\xA3", element("\x42\x82", "webm")); }

// A track entry of `number` and `type` (1 video, 2 audio).
inline std::string track(int number, int type) {
  return element("\xAE", element("\xD7", std::string(1, static_cast<char>(number))) +
                             element("\x83", std::string(1, static_cast<char>(type))));
}

// A simple block of track `number`, and a block group holding one.
inline std::string simple_block(int number) {
  return element("\xA3", std::string(1, static_cast<char>(0x80 | number)) + "\x00\x00\x80" + "data");
}
inline std::string block_group(int number) {
  return element("\xA0", element("\xA1", std::string(1, static_cast<char>(0x80 | number)) + "\x00\x00\x00" + "data"));
}

inline std::string cluster(const std::string& blocks) { return element("\x1F\x43\xB6\x75", element("\xE7", "\x00") + blocks); }
inline std::string tracks(const std::string& entries) { return element("\x16\x54\xAE\x6B", entries); }
inline std::string cues() { return element("\x1C\x53\xBB\x6B", element("\xBB", "cue")); }
inline std::string segment(const std::string& body, const std::string& size_bytes = "") {
  return element("\x18\x53\x80\x67", body, size_bytes);
}

}  // namespace render_tool::matroska_fixture
