#include "tools/render/video_containers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace render_tool {
namespace {

std::uint64_t big_endian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

struct Box {
  std::string type;
  std::uint64_t body = 0;  // where its contents start
  std::uint64_t end = 0;
};

// The boxes from `at` to `end`, or empty when they do not chain exactly to
// `end`.
std::optional<std::vector<Box>> boxes_in(int fd, std::uint64_t at, std::uint64_t end) {
  std::vector<Box> boxes;
  while (at < end) {
    unsigned char head[16];
    if (end - at < 8 || ::pread(fd, head, 16, static_cast<off_t>(at)) < 8) return std::nullopt;
    std::uint64_t size = big_endian(head, 4);
    std::uint64_t header = 8;
    if (size == 1) {
      if (end - at < 16) return std::nullopt;
      size = big_endian(head + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < header || size > end - at) return std::nullopt;
    boxes.push_back({std::string(reinterpret_cast<const char*>(head + 4), 4), at + header, at + size});
    at += size;
  }
  return boxes;
}

std::optional<Box> child(int fd, const Box& parent, const std::string& type) {
  const auto children = boxes_in(fd, parent.body, parent.end);
  if (!children) return std::nullopt;
  for (const Box& b : *children) {
    if (b.type == type) return b;
  }
  return std::nullopt;
}

// A 32-bit field `offset` bytes into a box's contents.
std::optional<std::uint64_t> field(int fd, const Box& box, std::uint64_t offset) {
  unsigned char bytes[4];
  if (box.end - box.body < offset + 4 || ::pread(fd, bytes, 4, static_cast<off_t>(box.body + offset)) != 4) {
    return std::nullopt;
  }
  return big_endian(bytes, 4);
}

// The samples of a track whose handler is video, if it is one.
std::optional<std::uint64_t> video_samples_of(int fd, const Box& trak) {
  const auto mdia = child(fd, trak, "mdia");
  if (!mdia) return std::nullopt;
  const auto hdlr = child(fd, *mdia, "hdlr");
  // version and flags, pre_defined, then the handler type.
  if (!hdlr || field(fd, *hdlr, 8) != std::optional<std::uint64_t>(0x76696465)) return std::nullopt;  // "vide"
  const auto minf = child(fd, *mdia, "minf");
  const auto stbl = minf ? child(fd, *minf, "stbl") : std::nullopt;
  if (!stbl) return std::nullopt;
  // Both sample-size tables keep the count after version, flags and one
  // more 32-bit field.
  for (const char* table : {"stsz", "stz2"}) {
    if (const auto t = child(fd, *stbl, table)) return field(fd, *t, 8);
  }
  return std::nullopt;
}

// Matroska: elements of an ID and a size, each a variable-length number
// whose first byte's leading zeros give its length.
struct Element {
  std::uint32_t id = 0;
  std::uint64_t body = 0;
  std::uint64_t end = 0;
};

constexpr std::uint32_t kEbmlHeader = 0x1A45DFA3, kSegment = 0x18538067, kTracks = 0x1654AE6B,
                        kTrackEntry = 0xAE, kTrackNumber = 0xD7, kTrackType = 0x83, kCluster = 0x1F43B675,
                        kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1, kCues = 0x1C53BB6B;
constexpr std::uint64_t kVideoTrackType = 1;

// A variable-length number of at most `longest` bytes at `at`, with its
// length marker kept (IDs) or dropped (sizes); the size whose bits are all
// ones, "unknown", is returned as such for the caller to refuse.
std::optional<std::uint64_t> variable_number(int fd, std::uint64_t& at, std::uint64_t end, int longest,
                                             bool keep_marker, bool* all_ones = nullptr) {
  unsigned char bytes[8];
  if (at >= end || ::pread(fd, bytes, 1, static_cast<off_t>(at)) != 1 || bytes[0] == 0) return std::nullopt;
  int length = 1;
  while (!(bytes[0] & (0x80 >> (length - 1)))) ++length;
  if (length > longest || end - at < static_cast<std::uint64_t>(length) ||
      ::pread(fd, bytes, static_cast<std::size_t>(length), static_cast<off_t>(at)) != length) {
    return std::nullopt;
  }
  std::uint64_t value = keep_marker ? bytes[0] : bytes[0] & (0xFF >> length);
  bool ones = (bytes[0] | (0xFF << (8 - length))) == 0xFF;
  for (int i = 1; i < length; ++i) {
    value = (value << 8) | bytes[i];
    ones = ones && bytes[i] == 0xFF;
  }
  if (all_ones) *all_ones = ones;
  at += static_cast<std::uint64_t>(length);
  return value;
}

// The elements from `at` to `end`, or empty when they do not chain exactly
// to `end` or one's size is unknown (a file whose encoder never came back
// to write it).
std::optional<std::vector<Element>> elements_in(int fd, std::uint64_t at, std::uint64_t end) {
  std::vector<Element> elements;
  while (at < end) {
    const auto id = variable_number(fd, at, end, 4, true);
    bool unknown = false;
    const auto size = id ? variable_number(fd, at, end, 8, false, &unknown) : std::nullopt;
    if (!size || unknown || *size > end - at) return std::nullopt;
    elements.push_back({static_cast<std::uint32_t>(*id), at, at + *size});
    at += *size;
  }
  return elements;
}

std::optional<std::uint64_t> unsigned_value(int fd, const Element& e) {
  const std::uint64_t length = e.end - e.body;
  unsigned char bytes[8];
  if (length > 8 || ::pread(fd, bytes, length, static_cast<off_t>(e.body)) != static_cast<ssize_t>(length)) {
    return std::nullopt;
  }
  return big_endian(bytes, static_cast<int>(length));
}

// The number of the first video track among `tracks`' entries.
std::optional<std::uint64_t> video_track_number(int fd, const Element& tracks) {
  const auto entries = elements_in(fd, tracks.body, tracks.end);
  if (!entries) return std::nullopt;
  for (const Element& entry : *entries) {
    if (entry.id != kTrackEntry) continue;
    const auto fields = elements_in(fd, entry.body, entry.end);
    if (!fields) return std::nullopt;
    std::optional<std::uint64_t> number, type;
    for (const Element& f : *fields) {
      if (f.id == kTrackNumber) number = unsigned_value(fd, f);
      if (f.id == kTrackType) type = unsigned_value(fd, f);
    }
    if (number && type == kVideoTrackType) return number;
  }
  return std::nullopt;
}

// Whether the block whose data starts at `at` belongs to track `track`: its
// first field is the track's number.
bool block_of_track(int fd, std::uint64_t at, std::uint64_t end, std::uint64_t track) {
  return variable_number(fd, at, end, 8, false) == track;
}

// The blocks of track `track` in a cluster, or empty when it is not whole.
std::optional<std::uint64_t> blocks_in_cluster(int fd, const Element& cluster, std::uint64_t track) {
  const auto children = elements_in(fd, cluster.body, cluster.end);
  if (!children) return std::nullopt;
  std::uint64_t blocks = 0;
  for (const Element& c : *children) {
    if (c.id == kSimpleBlock && block_of_track(fd, c.body, c.end, track)) ++blocks;
    if (c.id == kBlockGroup) {
      const auto parts = elements_in(fd, c.body, c.end);
      if (!parts) return std::nullopt;
      for (const Element& p : *parts) {
        if (p.id == kBlock && block_of_track(fd, p.body, p.end, track)) ++blocks;
      }
    }
  }
  return blocks;
}

std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

constexpr VideoContainer kVideoContainers[] = {
    {"mp4", {".mp4", ".m4v"}, "mp4", "MP4 (H.264)", mp4_video_samples},
    {"mov", {".mov", nullptr}, "mov", "QuickTime (H.264)", mp4_video_samples},
    {"mkv", {".mkv", nullptr}, "matroska", "Matroska (H.264)", matroska_video_blocks},
    {"webm", {".webm", nullptr}, "webm", "WebM (VP9)", matroska_video_blocks},
};

}  // namespace

std::span<const VideoContainer> video_containers() { return kVideoContainers; }

const VideoContainer& default_video_container() { return kVideoContainers[0]; }

const VideoContainer* video_container_of_name(const std::string& path) {
  const std::string extension = lower_case(std::filesystem::path(path).filename().extension().string());
  if (extension.empty()) return &default_video_container();
  for (const VideoContainer& c : kVideoContainers) {
    for (const char* known : c.extensions) {
      if (known != nullptr && extension == known) return &c;
    }
  }
  return nullptr;
}

std::string video_extensions_text() {
  std::string text;
  for (const VideoContainer& c : kVideoContainers) {
    for (const char* e : c.extensions) {
      if (e != nullptr) text += (text.empty() ? "" : ", ") + std::string(e);
    }
  }
  return text;
}

std::optional<std::uint64_t> matroska_video_blocks(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  const auto top = elements_in(fd, 0, static_cast<std::uint64_t>(info.st_size));
  if (!top || top->size() != 2 || (*top)[0].id != kEbmlHeader || (*top)[1].id != kSegment) return std::nullopt;
  const auto parts = elements_in(fd, (*top)[1].body, (*top)[1].end);
  if (!parts) return std::nullopt;
  const auto tracks = std::find_if(parts->begin(), parts->end(), [](const Element& e) { return e.id == kTracks; });
  const bool indexed = std::any_of(parts->begin(), parts->end(), [](const Element& e) { return e.id == kCues; });
  if (tracks == parts->end() || !indexed) return std::nullopt;
  const auto track = video_track_number(fd, *tracks);
  if (!track) return 0;
  std::uint64_t blocks = 0;
  for (const Element& e : *parts) {
    if (e.id != kCluster) continue;
    const auto in_cluster = blocks_in_cluster(fd, e, *track);
    if (!in_cluster) return std::nullopt;
    blocks += *in_cluster;
  }
  return blocks;
}

std::optional<std::uint64_t> mp4_video_samples(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  const auto top = boxes_in(fd, 0, static_cast<std::uint64_t>(info.st_size));
  if (!top) return std::nullopt;
  const Box* moov = nullptr;
  bool header = false, media = false;
  for (const Box& b : *top) {
    header = header || b.type == "ftyp";
    media = media || b.type == "mdat";
    if (b.type == "moov") moov = &b;
  }
  if (!header || !media || moov == nullptr) return std::nullopt;
  const auto tracks = boxes_in(fd, moov->body, moov->end);
  if (!tracks) return std::nullopt;
  for (const Box& b : *tracks) {
    if (b.type != "trak") continue;
    if (const auto samples = video_samples_of(fd, b)) return samples;
  }
  return 0;
}

}  // namespace render_tool
