// The video containers the encoder may write, one table, and for each the
// check of what the encoder left: a whole file, and how many frames its
// video track holds.  A container is offered only with such a check, so
// that a video cut short (a full disk, a killed encoder) is never reported
// as written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace render_tool {

struct VideoContainer {
  const char* name;                       // "mp4"
  std::array<const char*, 2> extensions;  // the second may be null
  const char* muxer;                      // the encoder's name for it (-f)
  const char* description;                // for --help
  // For the file open at `fd`: empty when it is not a whole file of this
  // container, otherwise the frames of its first video track.
  std::optional<std::uint64_t> (*video_frames)(int fd);
};

std::span<const VideoContainer> video_containers();

// MP4: the container of a name without an extension ("-", a device).
const VideoContainer& default_video_container();

// The container that the extension of `path`'s last part asks for, in any
// case; the default without an extension, null for one no container has.
const VideoContainer* video_container_of_name(const std::string& path);

// ".mp4, .mov, .mkv, .webm": every extension, for messages.
std::string video_extensions_text();

// For the file open at `fd`: empty when it is not a whole MP4 file (its
// boxes do not chain exactly to the end of the file, or the header, the
// media or the index, which the encoder writes last, is missing);
// otherwise the number of samples (frames) in its first video track, 0 when
// it has none.
std::optional<std::uint64_t> mp4_video_samples(int fd);

// For the file open at `fd`: empty when it is not a whole Matroska (or
// WebM) file (its elements do not chain exactly to the end of the file,
// the segment's size was never written, or the tracks or the cue index,
// which the encoder writes last, are missing); otherwise the number of
// blocks (frames) of its first video track, 0 when it has none.
std::optional<std::uint64_t> matroska_video_blocks(int fd);

}  // namespace render_tool
