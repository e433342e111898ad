// An animation written out as numbered pictures in one of the frame
// formats, and optionally encoded into a video by ffmpeg.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outputs/output_set.h"
#include "frame/frame_renderer.h"
#include "scene/built_in_scene.h"
#include "image/jpeg_image.h"
#include "tools/render/frame_formats.h"
#include "tools/render/video_containers.h"

namespace render_tool {

// "frame_0000.png" for index 0; the number has four digits, or more when
// `frames` needs them, so that names sort in frame order.  The extension is
// the format's first.
std::string frame_file_name(int index, int frames, const FrameFormat& format = default_frame_format());

// The printf pattern of those names ("frame_%04d.png"), as ffmpeg reads them.
std::string frame_file_pattern(int frames, const FrameFormat& format = default_frame_format());

// The path of frame `index` in `out_dir`.
std::string frame_path(const std::string& out_dir, int index, int frames,
                       const FrameFormat& format = default_frame_format());

// Which frames of an animation a run makes, and as what: frames `first` to
// `frames` - 1 of an animation `frames` long, each with the clock and the
// name it has in the whole animation, so that a run that goes on from
// `first` adds to the frames already made exactly what a whole run would.
struct FrameRun {
  int frames = 0;
  int first = 0;
  float rate = 60.0f;
  const FrameFormat* format = &default_frame_format();
  int quality = image::kDefaultJpegQuality;
};

// The frames' folder, held open (see outputs::MadeFolders): every frame is
// named relative to it, never found again by its path, which is kept for
// messages.
using FramesFolder = std::shared_ptr<const outputs::Folder>;

// Examines the destination of every frame `run` makes in `out_dir`, so that
// a frame that could not be replaced costs no rendering.  Throws
// OutputError.
void check_frame_destinations(const FramesFolder& out_dir, const FrameRun& run);

// Checks that the frames before `run.first` are files in `out_dir`, as a
// video of the whole animation needs.  Throws OutputError naming the first
// that is missing.
void check_earlier_frames(const FramesFolder& out_dir, const FrameRun& run);

// Renders the frames of `scene` that `run` makes, at their clocks in
// animation_clocks(run.frames, run.rate), into `out_dir`, each file written
// whole, calling `on_frame` after each with the number of frames in place
// (its index + 1) and the frame's file name, before an interrupt can see the
// frame in place.  Throws OutputError when a file cannot be written.
void export_animation(FrameRenderer& renderer, const FrameRun& run, const FramesFolder& out_dir,
                      const std::function<void(int, const std::string&)>& on_frame,
                      const Scene& scene = built_in_scene());

// A folder of the run's own for frames that only the video keeps: made
// private (mode 700) in the system's temporary folder, and removed with
// every frame in it when the run ends, however it ends.  Throws OutputError
// when it cannot be made.
class PrivateFramesFolder {
 public:
  PrivateFramesFolder();
  ~PrivateFramesFolder();
  PrivateFramesFolder(const PrivateFramesFolder&) = delete;
  PrivateFramesFolder& operator=(const PrivateFramesFolder&) = delete;

  const FramesFolder& folder() const { return folder_; }
  // A frame now in the folder, for an interrupt to remove as well.
  void holds(const std::string& frame_name);

 private:
  outputs::UniqueFd parent_;
  std::string name_;
  int slot_ = -1;
  std::vector<std::pair<std::string, int>> frames_;  // name, slot
  FramesFolder folder_;
};

// Whether ffmpeg, asked for its version, answers within `limit`.
enum class EncoderProbe { answers, not_found, fails, silent };
EncoderProbe probe_ffmpeg(std::chrono::milliseconds limit);
inline constexpr std::chrono::seconds kEncoderProbeLimit{5};

// The video's destination, checked and with its temporary created before
// any frame is rendered.  The temporary sits beside a file destination (to
// take its place), or in the frames' folder when the destination is written
// in place (a device, a FIFO, standard output).
struct VideoDestination {
  const VideoContainer* container = &default_video_container();
  outputs::Destination target;
  bool frames_kept = true;  // false: they are in a private folder that goes with the run
  std::unique_ptr<outputs::PendingFile> file;         // a file destination
  std::shared_ptr<const outputs::Folder> scratch_folder;
  std::unique_ptr<outputs::Temporary> scratch;        // an in-place destination
  outputs::Temporary& temporary() { return file ? file->temporary() : *scratch; }
};

// Throws OutputError.  The video is never one of the frames it is made of:
// no frame format's extension is a container's.
std::unique_ptr<VideoDestination> prepare_video(const std::string& video_name, const VideoContainer& container,
                                                const FramesFolder& out_dir);

// Encodes all the numbered frames of `out_dir` (the whole animation, not
// only the frames `run` made) into the video's temporary with the ffmpeg on
// the PATH, checks that the result is a whole file of its container whose
// video track holds every frame, and puts it in place, calling `report`
// once it is.  With `on_encoded`, ffmpeg reports its progress, and each
// report's count of frames encoded is passed on.  The encode is bit-exact:
// the same frames make the same file, byte for byte.  Throws OutputError
// when ffmpeg cannot be run, fails, or leaves anything less, removing the
// temporary.
void encode_video(const FramesFolder& out_dir, const FrameRun& run, VideoDestination& video,
                  const std::function<void(int)>& on_encoded, const std::function<void()>& report);

}  // namespace render_tool
