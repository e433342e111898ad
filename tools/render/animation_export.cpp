#include "tools/render/animation_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "frame/clocks.h"
#include "image/frame_files.h"
#include "outputs/child_process.h"
#include "outputs/interrupts.h"
#include "outputs/output_error.h"
#include "outputs/quoting.h"
#include "tools/render/video_containers.h"

namespace render_tool {
namespace {

using outputs::OutputError;

int name_digits(int frames) {
  const int last = frames > 0 ? frames - 1 : 0;
  return std::max(4, static_cast<int>(std::to_string(last).size()));
}

}  // namespace

std::string frame_file_name(int index, int frames, const FrameFormat& format) {
  std::string number = std::to_string(index);
  const std::size_t digits = static_cast<std::size_t>(name_digits(frames));
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  return "frame_" + number + format.extensions[0];
}

std::string frame_file_pattern(int frames, const FrameFormat& format) {
  return "frame_%0" + std::to_string(name_digits(frames)) + "d" + format.extensions[0];
}

std::string frame_path(const std::string& out_dir, int index, int frames, const FrameFormat& format) {
  return (std::filesystem::path(out_dir) / frame_file_name(index, frames, format)).string();
}

namespace {

outputs::Destination frame_destination(const FramesFolder& out_dir, int index, const FrameRun& run) {
  return outputs::examine_destination_in(out_dir, frame_file_name(index, run.frames, *run.format),
                                         frame_path(out_dir->path(), index, run.frames, *run.format));
}

}  // namespace

void check_frame_destinations(const FramesFolder& out_dir, const FrameRun& run) {
  for (int i = run.first; i < run.frames; ++i) frame_destination(out_dir, i, run);
}

void check_earlier_frames(const FramesFolder& out_dir, const FrameRun& run) {
  for (int i = 0; i < run.first; ++i) {
    const std::string name = frame_file_name(i, run.frames, *run.format);
    struct stat info {};
    if (::fstatat(out_dir->fd(), name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) {
      throw OutputError("cannot go on from frame " + std::to_string(run.first) + ": the video needs every frame, and " +
                        outputs::in_quotes(frame_path(out_dir->path(), i, run.frames, *run.format)) +
                        " is not there; nothing was rendered");
    }
  }
}

void export_animation(FrameRenderer& renderer, const FrameRun& run, const FramesFolder& out_dir,
                      const std::function<void(int, const std::string&)>& on_frame, const Scene& scene) {
  const FrameSize size = renderer.size();
  std::vector<std::uint32_t> pixels(size.pixel_count());
  const std::vector<float> clocks = animation_clocks(run.frames, run.rate);
  for (int i = run.first; i < run.frames; ++i) {
    outputs::OutputSet frame(std::vector<outputs::Destination>{frame_destination(out_dir, i, run)});
    renderer.render(scene.pose(clocks[static_cast<std::size_t>(i)]), pixels);
    // The caller hears of the frame in the same step as it is put in place:
    // an interrupt sees both or neither, so a frame in place is never one
    // the caller has not heard of.
    frame.write_all({run.format->encode(pixels, size.width, size.height, run.quality)}, [&] {
      if (on_frame) on_frame(i + 1, frame_file_name(i, run.frames, *run.format));
    });
  }
}

PrivateFramesFolder::PrivateFramesFolder() {
  const std::filesystem::path parent = std::filesystem::temp_directory_path();
  std::string pattern = (parent / "velmora-frames-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw OutputError("cannot make a folder for the frames in " + outputs::in_quotes(parent.string()) + ": " +
                      std::strerror(errno), errno);
  }
  name_ = std::filesystem::path(pattern).filename().string();
  parent_ = outputs::UniqueFd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent_) slot_ = outputs::remember_made_folder(parent_.get(), name_);
  if (slot_ < 0) {
    const int error = errno;
    ::rmdir(pattern.c_str());
    throw OutputError("cannot keep track of the frames' folder: " + std::string(std::strerror(error)), error);
  }
  folder_ = std::make_shared<const outputs::Folder>(pattern, pattern);
}

PrivateFramesFolder::~PrivateFramesFolder() {
  for (const auto& [name, slot] : frames_) {
    ::unlinkat(folder_->fd(), name.c_str(), 0);
    outputs::forget_temporary(slot);
  }
  ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
  outputs::forget_temporary(slot_);
}

void PrivateFramesFolder::holds(const std::string& frame_name) {
  const int slot = outputs::remember_temporary(folder_->fd(), frame_name);
  // Without a slot an interrupt cannot remove it; the destructor still does.
  frames_.emplace_back(frame_name, slot);
}

EncoderProbe probe_ffmpeg(std::chrono::milliseconds limit) {
  // What it prints (a few lines) goes into a pipe that is never read.
  int sink[2];
  if (::pipe2(sink, O_CLOEXEC) != 0) return EncoderProbe::fails;
  const outputs::UniqueFd read_end(sink[0]), write_end(sink[1]);
  try {
    outputs::ChildProcess ffmpeg({"ffmpeg", "-hide_banner", "-version"},
                                 {{write_end.get(), STDOUT_FILENO}, {write_end.get(), STDERR_FILENO}});
    const std::optional<int> status = ffmpeg.wait_for(limit);
    if (!status) return EncoderProbe::silent;
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? EncoderProbe::answers : EncoderProbe::fails;
  } catch (const OutputError& e) {
    return e.error_number() == ENOENT ? EncoderProbe::not_found : EncoderProbe::fails;
  }
}

std::unique_ptr<VideoDestination> prepare_video(const std::string& video_name, const VideoContainer& container,
                                                const FramesFolder& out_dir) {
  auto video = std::make_unique<VideoDestination>();
  video->container = &container;
  video->target = outputs::examine_destination(video_name);
  if (video->target.is_replaced()) {
    // No frame format's extension is a container's: the video is never one
    // of the frames it is made of.
    video->file = std::make_unique<outputs::PendingFile>(video->target);
  } else {
    video->scratch_folder = out_dir;
    video->scratch = std::make_unique<outputs::Temporary>(video->scratch_folder, video_name, 0600);
  }
  return video;
}

namespace {

// Reads ffmpeg's progress reports ("key=value" lines, a block of them about
// twice a second) from `fd` until ffmpeg closes it, passing on each
// "frame=N".
void follow_progress(int fd, const std::function<void(int)>& on_encoded) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      if (pending.rfind("frame=", 0) != 0) continue;
      int frames = 0;
      const auto [ptr, error] = std::from_chars(pending.data() + 6, pending.data() + end, frames);
      if (error == std::errc()) on_encoded(frames);
    }
  }
}

void encode_and_put_in_place(const FramesFolder& out_dir, const FrameRun& run, VideoDestination& video,
                             const std::function<void(int)>& on_encoded, const std::function<void()>& report);

}  // namespace

void encode_video(const FramesFolder& out_dir, const FrameRun& run, VideoDestination& video,
                  const std::function<void(int)>& on_encoded, const std::function<void()>& report) {
  // A failure names the video's temporary when it cannot be removed (its
  // folder made unwritable meanwhile).
  try {
    encode_and_put_in_place(out_dir, run, video, on_encoded, report);
  } catch (const outputs::ReaderGoneError&) {
    throw;
  } catch (const OutputError& e) {
    outputs::Temporary* temporary[] = {&video.temporary()};
    const std::string left = outputs::discard_temporaries(temporary);
    if (left.empty()) throw;
    throw OutputError(e.what() + left, e.error_number());
  }
}

namespace {

void encode_and_put_in_place(const FramesFolder& out_dir, const FrameRun& run, VideoDestination& video,
                             const std::function<void(int)>& on_encoded, const std::function<void()>& report) {
  const std::string& name = video.target.name;
  const int frames = run.frames;
  char rate_text[32];
  const auto rate_end = std::to_chars(rate_text, rate_text + sizeof rate_text, run.rate);

  // Neither path can be read as an option, a protocol or a pattern, and
  // neither is found again by its name: the frames' folder, held open, is
  // handed over as descriptor 4 and the frames named through /proc
  // ("file:/proc/self/fd/4/frame_%04d.png"); the video is the temporary we
  // created, handed over as descriptor 3.
  const std::string input = "file:/proc/self/fd/4/" + frame_file_pattern(frames, *run.format);
  // yuv420p is the pixel format every player can decode; the container is
  // named because the output's name need not say it.  -xerror makes any
  // error, such as a failed write, end ffmpeg with a failure status.  The
  // bit-exact flags leave out what would differ between two encodes of the
  // same frames (the muxer's date and random identifiers, the encoder's
  // version string), so that a resumed export makes the same video.
  // clang-format off
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-xerror", "-nostdin", "-y",
      "-framerate", std::string(rate_text, rate_end.ptr), "-start_number", "0", "-i", input,
      "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p",
      "-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1",
      "-f", video.container->muxer, "file:/proc/self/fd/3"};
  // clang-format on
  // Progress reports go to descriptor 5, a pipe read here while ffmpeg runs.
  int progress_pipe[2] = {-1, -1};
  if (on_encoded) {
    if (::pipe2(progress_pipe, O_CLOEXEC) != 0) throw OutputError("cannot write " + outputs::in_quotes(name) + ": " + std::strerror(errno), errno);
    args.insert(args.begin() + 7, {"-progress", "pipe:5", "-stats_period", "0.25"});
  }
  outputs::UniqueFd progress_read(progress_pipe[0]), progress_write(progress_pipe[1]);

  // ffmpeg's own messages, on either of its streams, reach our standard error
  // through the relay (see ChildProcess); standard output stays ours.
  int status = 0;
  try {
    // Each is handed over from a number above those it takes in ffmpeg, so
    // that giving one its number never overwrites another still to give.
    const outputs::UniqueFd video_fd(::fcntl(video.temporary().fd(), F_DUPFD_CLOEXEC, 10));
    const outputs::UniqueFd frames_fd(::fcntl(out_dir->fd(), F_DUPFD_CLOEXEC, 10));
    if (!video_fd || !frames_fd) throw OutputError(std::strerror(errno), errno);
    std::vector<std::pair<int, int>> descriptors = {{video_fd.get(), 3}, {frames_fd.get(), 4}};
    outputs::UniqueFd progress_fd;
    if (progress_write) {
      progress_fd = outputs::UniqueFd(::fcntl(progress_write.get(), F_DUPFD_CLOEXEC, 10));
      if (!progress_fd) throw OutputError(std::strerror(errno), errno);
      progress_write = outputs::UniqueFd();
      descriptors.emplace_back(progress_fd.get(), 5);
    }
    outputs::ChildProcess ffmpeg(args, descriptors);
    if (progress_read) {
      // Only ffmpeg holds the writing end now: the reading ends when it does.
      progress_fd = outputs::UniqueFd();
      follow_progress(progress_read.get(), on_encoded);
    }
    status = ffmpeg.wait();
  } catch (const OutputError& e) {
    throw OutputError("cannot write " + outputs::in_quotes(name) + ": " + e.what(), e.error_number());
  }

  const std::string frames_note =
      video.frames_kept ? "; the frames are in " + outputs::in_quotes(out_dir->path()) : "";
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    throw OutputError("cannot write " + outputs::in_quotes(name) + ": ffmpeg failed (" +
                      outputs::describe_wait_status(status) + ")" + frames_note);
  }
  // "MP4" of "MP4 (H.264)".
  const std::string description = video.container->description;
  const std::string container_name = description.substr(0, description.find(" ("));
  const std::optional<std::uint64_t> samples = video.container->video_frames(video.temporary().fd());
  if (!samples) {
    throw OutputError("cannot write " + outputs::in_quotes(name) + ": ffmpeg left a file that is not a whole " +
                      container_name + " video" + frames_note);
  }
  if (*samples != static_cast<std::uint64_t>(frames)) {
    throw OutputError("cannot write " + outputs::in_quotes(name) + ": ffmpeg's video holds " +
                      std::to_string(*samples) + " of the " + std::to_string(frames) + " frames" + frames_note);
  }
  if (video.file) {
    outputs::finish_temporary(*video.file);
    outputs::PendingFile* files[] = {video.file.get()};
    outputs::put_in_place(files, report);
  } else {
    outputs::copy_in_place(video.target, video.temporary().fd());
    outputs::UninterruptedStep step;
    if (report) report();
  }
}

}  // namespace

}  // namespace render_tool
