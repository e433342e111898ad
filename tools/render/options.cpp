/*
 * Turns the render tool's arguments into a RenderOptions, or into help, version or error text with
 * its exit code. Options are declared on a CLI11 app with validators that rewrite the parser's
 * messages in this tool's words, and some turn whole numbers into plain decimal before conversion;
 * exclusions and needs then describe the three forms of the command line. A pre-scan of the raw
 * arguments reports unknown options and missing values first, then CLI11 parses, each of its
 * exception kinds maps to an outcome, and the mode is chosen from what was given. Rules CLI11
 * cannot state, such as first frame against frame count or the video container, are checked last,
 * and every error exits with 2.
 */
#include "tools/render/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "frame/sample_grid.h"
#include "runtime/backend_controls.h"
#include "outputs/quoting.h"
#include "tools/render/size_text.h"

namespace render_tool {
namespace {

using outputs::in_quotes;

// Upper bound for --frames; --first-frame is accepted only up to one less, since frames are
// numbered from 0.
constexpr int kMaxFrames = 1'000'000;
// Upper bound for --threads, enforced by the decimal whole-number transform like the other counts.
constexpr int kMaxThreads = 1024;
// The animation clock advances by 0.5/rate a frame in single precision: with
// at least a thousandth of a frame a second it stays finite for any number
// of frames the tool accepts and for any benchmark of up to an hour.
constexpr double kMinRate = 0.001;
// With kMinRate, the range given to in_range for --rate; its message prints both bounds through
// number_text.
constexpr double kMaxRate = 1e6;
// Bounds of --seconds: a thousandth of a second up to one hour, the longest benchmark the clock
// comment above allows for.
constexpr double kMinSeconds = 0.001;
constexpr double kMaxSeconds = 3600.0;

// One of CLI11's validators with its message in this tool's words:
// "'<value>' <what>".
CLI::Validator reworded(const CLI::Validator& check, const std::string& what) {
  // The wrapped check runs on a copy, so any rewriting it would do to the text is dropped; only
  // whether it returned an empty string counts, and a failure is replaced by "'<value>' <what>".
  return CLI::Validator(
      [check, what](std::string& text) -> std::string {
        std::string copy = text;
        return check(copy).empty() ? std::string() : in_quotes(text) + " " + what;
      },
      "");
}

// Default stream formatting, so 0.001 prints as "0.001" and 1e6 as "1e+06" in the range message.
std::string number_text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Used after usable_in_single_precision, so the value is already a finite decimal number when the
// range is checked.
CLI::Validator in_range(double low, double high) {
  return reworded(CLI::Range(low, high),
                  "is out of range (must be from " + number_text(low) + " to " + number_text(high) + ")");
}

// A whole number in decimal from `low` to `high`, leading zeros and all
// ("010" is ten), and nothing else: the parser alone would read "010" as
// octal and "0x10" as hexadecimal.  Passed on without its leading zeros,
// so that the parser's conversion reads it as decimal too.
CLI::Validator decimal_whole_number_in(int low, int high) {
  // Used with transform rather than check, because it rewrites the text that CLI11 then converts.
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        // The sign is noted before it is stripped, so "-5" and "+5" both reach the digit test as
        // "5".
        const bool negative = !text.empty() && text[0] == '-';
        std::string_view digits(text);
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        // An empty digit string (a bare "-" or "+") and any non-digit, including "0x10" or "1.5",
        // are refused here.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
          return in_quotes(text) + " is not a whole number in decimal";
        }
        // Strips leading zeros but keeps the last digit: "007" becomes "7", and "000", where no
        // non-zero digit is found, becomes "0".
        digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
        // More digits than any value in range has is out of range whatever
        // they say.
        long long value = digits.size() > 12 ? std::numeric_limits<long long>::max() : std::stoll(std::string(digits));
        // Past 12 digits the value is LLONG_MAX before negation, so a long negative number becomes
        // -LLONG_MAX and still falls below any low bound.
        if (negative) value = -value;
        if (value < low || value > high) {
          return in_quotes(text) + " is out of range (must be from " + std::to_string(low) + " to " +
                 std::to_string(high) + ")";
        }
        // The text is replaced by its canonical form: "010" reaches the parser as "10", "-0" as
        // "0", "+7" as "7".
        text = std::to_string(value);
        return {};
      },
      "");
}

// The kernel computes in single precision: a value that is a fine double
// can still overflow there, or underflow to zero or to a subnormal number
// (which the kernel's arithmetic does not keep).  CLI11 has no such check.
CLI::Validator usable_in_single_precision() {
  // Order of the checks matters for the message: a non-number first, then infinity or NaN, then
  // any character outside a decimal float, then the float conversion.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(text, value)) return in_quotes(text) + " is not a number";
        if (!std::isfinite(value)) return in_quotes(text) + " is not a finite number";
        // The parser would also read hexadecimal ("0x10", "0x1p3").
        if (text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
          return in_quotes(text) + " is not a number in decimal";
        }
        // Worked cases: "1e39" becomes infinite as a float, "1e-46" rounds to 0, and "1e-40" lands
        // below the smallest normal float and is subnormal; "0" passes, since it was 0 to begin
        // with and is not subnormal.
        const float single = static_cast<float>(value);
        if (std::isinf(single)) return in_quotes(text) + " is too large: it becomes infinite in single precision";
        if (value != 0.0 && single == 0.0f) return in_quotes(text) + " is too small: it becomes 0 in single precision";
        if (std::fpclassify(single) == FP_SUBNORMAL) {
          return in_quotes(text) + " is too small: it is subnormal in single precision";
        }
        return {};
      },
      "");
}

// parse_frame_sizes is called only for its exception, whose text becomes the message; the sizes
// are parsed again after a successful parse.
CLI::Validator frame_size_check() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        try {
          parse_frame_sizes(text);
        } catch (const std::invalid_argument& e) {
          return e.what();
        }
        return {};
      },
      "");
}

// Refuses only the empty name, as in --out ""; any other text is left to the output code.
CLI::Validator a_name() {
  return CLI::Validator([](std::string& text) -> std::string { return text.empty() ? "the name is empty" : ""; },
                        "");
}

// The back-end's kernel variants, by name.
std::vector<std::string> kernel_names() {
  // In the order backend_kernels gives them, which is also the order of the help's list and of the
  // --kernel message.
  std::vector<std::string> names;
  for (const KernelChoice& k : backend_kernels()) names.push_back(k.name);
  return names;
}

// "    simd    packs of pixels, the default": one line a kernel variant.
std::string kernel_lines() {
  std::string text;
  for (const KernelChoice& k : backend_kernels()) {
    std::string name = k.name;
    // Pads the name to at least 8 characters and always with one space after it: "simd" becomes
    // "simd" and four spaces, a 10-letter name gets one space.
    name.resize(std::max<std::size_t>(name.size() + 1, 8), ' ');
    text += "                       " + name + k.description + "\n";
  }
  return text;
}

// The separator goes only between items, so one item comes back alone and an empty list as "".
std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// One line of the help text for each entry of a table: its extensions in a
// column, then its description.
template <typename Entry>
std::string extension_lines(std::span<const Entry> table) {
  std::string text;
  for (const Entry& e : table) {
    // The first extension is always read; the second is read only when it is not null, and the
    // column is padded to at least 15 characters as in kernel_lines.
    std::string extensions = e.extensions[0];
    if (e.extensions[1] != nullptr) extensions += std::string(" ") + e.extensions[1];
    extensions.resize(std::max<std::size_t>(extensions.size() + 1, 15), ' ');
    text += "    " + extensions + e.description + "\n";
  }
  return text;
}

// Names of the formats ffmpeg can make a video of, for messages.
std::string video_frame_format_names() {
  std::vector<std::string> names;
  for (const FrameFormat& f : frame_formats()) {
    if (f.video_frames) names.push_back(f.name);
  }
  // Builds "a", "a or b" or "a, b or c" from the formats marked for video; with none the text is
  // empty.
  return names.size() < 2 ? joined(names, "")
                          : joined(std::vector<std::string>(names.begin(), names.end() - 1), ", ") + " or " +
                                names.back();
}

// The whole help text: the forms of the command line, the options in groups
// (what a group cannot be used with said once, in its heading), and what a
// user cannot guess.  Written out rather than left to the parser's
// formatter, whose one column of "Excludes: ..." lists buries the
// descriptions.
std::string help_text(const std::string& program) {
  // The kernel names joined by "|" fill the usage line's --kernel choice.
  const std::string kernels = joined(kernel_names(), "|");
  return "Renders Velmora's scene of spheres without a window: one frame as a picture,\n"
         "an animation as numbered pictures (and a video), or a benchmark.\n"
         "\n"
         "Usage:\n"
         "  " + program + " [--initial | --clock T] [-o FILE] [--raw FILE] [--format NAME] [--quality Q]\n"
         "  " + program + " --verify [--initial | --clock T]\n"
         "  " + program + " --frames N [--first-frame K] [--rate F] --out-dir DIR [--video FILE]\n"
         "  " + program + " --frames N [--rate F] --video FILE\n"
         "  " + program + " --bench [--seconds S] [--rate F] [--json] [--compare]\n"
         "  " + program + " --dump-scene FILE [--scene FILE]\n"
         "All but the last also take [--scene FILE] [--size WxH] [--samples K]\n"
         "  [--threads N] [--kernel " + kernels + "].\n"
         "\n"
         "One frame (not with --frames or --bench):\n"
         "  --initial          the spheres as start-up writes them, before any animation step\n"
         "  --clock T          the spheres as the animation places them at clock T\n"
         "  -o, --out FILE     the picture (default velmora.png; - for standard output)\n"
         "  --raw FILE         the frame's pixel words as they are (- for standard output)\n"
         "  --verify           compare the frame with the reference frame instead of writing it\n"
         "\n"
         "Pictures (--out's and the animation's frames):\n"
         "  --format NAME      " + frame_format_names(", ") + ", whatever --out's extension\n"
         "  --quality Q        JPEG quality from 1 to 100 (default " + std::to_string(image::kDefaultJpegQuality) + ")\n"
         "  The format follows --out's extension (a name without one is PNG; any other is refused):\n" +
         extension_lines(frame_formats()) +
         "\n"
         "Animation (not with --bench):\n"
         "  --frames N         the animation's length: frames 0 to N-1\n"
         "  --first-frame K    render frames K to N-1 only, going on from a run that stopped (default 0;\n"
         "                     N with --video: only the video)\n"
         "  --rate F           frames per second of the animation clock, also for --bench (default 60)\n"
         "  --out-dir DIR      folder for the numbered frames (frame_0000.png, ...)\n"
         "  --video FILE       also encode the frames with ffmpeg; without --out-dir no frame is kept\n"
         "  The container follows --video's extension (a name without one is MP4; any other is refused):\n" +
         extension_lines(video_containers()) +
         "\n"
         "Benchmark (not with --frames):\n"
         "  --bench            measure frame times instead of writing pictures\n"
         "  --seconds S        length of the timed run (default 5)\n"
         "  --json             print the result as one JSON object\n"
         "  --compare          every kernel, on 1 thread and on all cores, in turn, with their ratios\n"
         "                     (S seconds each; not with --threads or --kernel)\n"
         "\n"
         "Scene, frame size and CPU back-end:\n"
         "  --scene FILE       the scene of a JSON file (- for standard input) instead of the built-in one\n"
         "  --dump-scene FILE  write the scene as JSON and render nothing (- for standard output)\n"
         "  --size WxH         frame size (default 640x480); with --bench, a list WxH,WxH,...\n"
         "  --samples K        average a K x K grid of samples in each pixel (1 to 4, default 1)\n"
         "  --threads N        number of worker threads (default: one per core)\n"
         "  --kernel NAME      the kernel variant:\n" + kernel_lines() +
         "\n"
         "  -h, --help         this text\n"
         "  -V, --version      the program's version\n"
         "\n"
         "One frame: without --initial or --clock the frame is the viewer's first one\n"
         "(clock 1.0 + 0.5/60).  Without --out or --raw it is written to velmora.png in\n"
         "the current folder (velmora.ppm with --format ppm, and so on).  The picture\n"
         "shows the frame as the window does (row 0 at the bottom), opaque RGB; --raw\n"
         "writes the pixel words exactly as the renderer produced them: 4 bytes a pixel\n"
         "(1,228,800 at 640 x 480), little-endian, row 0 (the bottom) first.\n"
         "\n"
         "Verify: --verify renders the frame through the back-end as usual, writes\n"
         "nothing, and compares it with a reference frame computed again in double\n"
         "precision.  A pixel differs when a channel is off by more than 1; the frame\n"
         "matches when at most a small fraction of its pixels differ (the edges where\n"
         "single-precision rounding decides which sphere a ray hits).\n"
         "\n"
         "Animation: the clock starts at 1.0 and advances by 0.5/F before every frame,\n"
         "so frame 0 is at 1.0 + 0.5/F, frame k at 1.0 + (k+1) * 0.5/F (summed in single\n"
         "precision, as the viewer does).  Frames go to DIR/frame_0000.png, ... in the\n"
         "--format given (DIR is created if missing).  One run at a time writes into DIR:\n"
         "a second run given the same DIR fails at once (it does not wait).  On a\n"
         "terminal, progress shows the frames done, the time taken, frames per second\n"
         "and the time left, then the encoding's.  An interrupted run keeps the frames\n"
         "finished so far, each whole, and says which --first-frame goes on from the\n"
         "next one; the run that goes on makes exactly the frames (and the video, from\n"
         "all N frames in DIR) that one whole run makes.  --video needs ffmpeg on the\n"
         "PATH and frames of " + video_frame_format_names() + "; without --out-dir the frames go to a private\n"
         "folder that is removed when the run ends.\n"
         "\n"
         "Benchmark: renders the animation for a short warm-up, then for S seconds, and\n"
         "reports frames per second and the median, 5th and 95th percentile\n"
         "milliseconds per frame, split into upload, kernel and read-back.  --compare\n"
         "measures every kernel on 1 thread and on all cores in turns of a fraction of\n"
         "a second, round after round, so that a passing load on the machine falls on\n"
         "all of them alike, and prints the ratios of their medians.\n"
         "\n"
         "Frame size: 640x480 (the window's) unless --size says otherwise; each side a\n"
         "multiple of 8 from 8 to 8192, since the kernel runs in whole 8 x 8 blocks.\n"
         "With --bench, --size takes a list (--size 320x240,640x480,1280x960,2560x1920,\n"
         "or --size repeated): the sizes are measured in turns, S seconds each, and a\n"
         "table shows how the time per frame grows with the pixel count.\n"
         "\n"
         "Samples: --samples K traces a K x K grid of samples in each pixel, the frame\n"
         "K times as wide and as high, and averages them (each byte rounded to the\n"
         "nearest); 1, the default, is the frame as the kernel makes it.  --verify\n"
         "compares it with the reference averaged over the same grid (K times the\n"
         "differing pixels may differ).  The samples are traced in strips of at most\n"
         "64 MiB, on the device and again on the host, so K adds at most 128 MiB to\n"
         "the frame's own memory, whatever its size (8192x8192 with --samples 4 and\n"
         "--out needs about 800 MiB).\n"
         "\n"
         "Outputs: a file is written to a temporary beside it, synced, and put in its\n"
         "place keeping its mode (and owner, as root); a file you could not write with\n"
         "the shell's > is refused.  A device, FIFO or terminal, or - for standard\n"
         "output, is written in place.  A link is followed only where the kernel's\n"
         "protected-symlink rule allows (not another user's link in a shared sticky\n"
         "folder), and stays a link.  Every destination is checked before rendering,\n"
         "and a failed run leaves none of its files written or replaced.  A video is\n"
         "checked whole, with its frame count read back, before it counts as written.\n"
         "\n"
         "Scene: --scene reads the scene from a JSON file (- for standard input) in\n"
         "place of the built-in one: up to 32 spheres (center, radius, material and an\n"
         "optional motion {base, sin, cos}: the centre at clock t is base + sin(t) sin +\n"
         "cos(t) cos), up to 32 materials (color as 4 numbers, ambient, diffuse,\n"
         "specular, shininess, reflection, transparency, refraction_index) and the\n"
         "light's position.  A file that cannot be used is named with the place in it\n"
         "(line:column, or the JSON path of the value) and nothing is rendered.\n"
         "--dump-scene writes the scene (the built-in one unless --scene) in that form.\n"
         "Example scenes, each with its picture, are installed in\n"
         "  " VELMORA_EXAMPLES_DIR "\n"
         "(examples/ in the source tree); the README's \"Scenes of your own\" describes the format.\n"
         "\n"
         "Exit status: 0 on success, 2 for a bad option or value, a scene file that\n"
         "cannot be used, or one output named twice, 1 when an output cannot be\n"
         "written (standard output included) or a verified frame differs from the\n"
         "reference, 128 + the signal's number when interrupted, and 141 when standard\n"
         "output is a pipe whose reader has gone (with one line naming any file that\n"
         "was written all the same).  Whole numbers are read in decimal: --frames 010\n"
         "is 10.\n";
}
// Ties the help's "64 MiB" and "128 MiB" to kStripBytesBound: changing the bound breaks the build
// until the text above is changed with it.
static_assert(kStripBytesBound == std::size_t{64} << 20, "the help above states the strip bound in MiB");

// Every refusal has the form "<program>: <message> (see --help)" and exit code 2, the status the
// help gives for a bad option or value.
ParseOutcome error_outcome(const std::string& program, const std::string& message) {
  ParseOutcome out;
  out.text = program + ": " + message + " (see --help)";
  out.text_is_error = true;
  out.exit_code = 2;
  return out;
}

// CLI11's texts for options that do not go together, in this tool's words.
std::string reworded_relation(std::string text) {
  // Only the first occurrence of each phrase is replaced, which covers CLI11's one relation per
  // message.
  for (const auto& [theirs, ours] : {std::pair<std::string, std::string>{" excludes ", " cannot be used with "},
                                     std::pair<std::string, std::string>{" requires ", " needs "}}) {
    const std::size_t at = text.find(theirs);
    if (at != std::string::npos) text.replace(at, theirs.size(), ours);
  }
  return text;
}

// The number of single-character edits that turn `a` into `b`.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  // Levenshtein distance kept in one row: `diagonal` holds the previous row's value at j-1 before
  // it is overwritten. "--fram" to "--frames" is 2, two insertions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known option nearest to `typed`: the only one it begins, or the one
// a few edits away (at most a third of its length); empty when none is
// near enough to be what was meant.
std::string nearest_option(const std::string& typed, const std::vector<std::string>& known) {
  // A one-letter option is too short to guess from.
  if (typed.size() < 3) return {};
  // A unique prefix wins outright: "--fr" begins only "--frames"; "--f" begins several, so it goes
  // on to the distance search.
  std::vector<std::string> extended;
  for (const std::string& k : known) {
    if (typed.size() > 2 && k.rfind(typed, 0) == 0) extended.push_back(k);
  }
  if (extended.size() == 1) return extended.front();
  std::string best;
  // A candidate must be within max(2, length/3) edits: "--thraeds" (9 letters) allows 3, and
  // "--threads" is 2 away, so it is offered. Ties keep the first candidate in `known`, since only
  // a strictly smaller distance replaces it.
  std::size_t best_distance = std::max<std::size_t>(2, typed.size() / 3) + 1;
  for (const std::string& k : known) {
    // "-h" and "-V" are never offered as guesses.
    if (k.size() < 3) continue;
    const std::size_t d = edit_distance(typed, k);
    if (d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return best;
}

// What was left over after the parser took every option it knows: an
// unknown option (with the nearest known one, if one is near) or a stray
// argument, the first of them named.
std::string leftover_message(const std::vector<std::string>& leftovers, const std::vector<std::string>& known) {
  for (const std::string& arg : leftovers) {
    // "-5" and "-.5" are values, not options, and are skipped like plain words and a lone "-".
    const bool negative_number = arg.size() > 1 && arg[0] == '-' && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
    if (arg.size() < 2 || arg[0] != '-' || negative_number) continue;
    // "--clok=2" is reported as "--clok", without its value.
    const std::string name = arg.substr(0, arg.find('='));
    const std::string near = nearest_option(name, known);
    return "unknown option " + in_quotes(name) + (near.empty() ? "" : " (did you mean " + near + "?)");
  }
  // Reached when nothing left over looks like an option; with an empty list the quoted name is
  // empty.
  return "unexpected argument " + in_quotes(leftovers.empty() ? std::string() : leftovers.front()) +
         " (every value follows its option)";
}

// The first mistake among the options themselves, found before the parser
// judges how they go together, so that a misspelt option is named as such
// rather than as the option it left without a partner: an unknown option,
// or an option whose value is left out before the next option.  Values are
// skipped as the parser takes them.
std::optional<std::string> option_mistake(const std::vector<std::string>& args, const CLI::App& app,
                                          const std::vector<std::string>& known) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A dash followed by a digit or point is a negative number and is passed over as a value.
    const bool number = arg.size() > 1 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
    if (arg.size() < 2 || arg[0] != '-' || number) continue;
    const bool long_form = arg[1] == '-';
    // A short option is its first two characters, so "-ofile" is "-o" with the value "file"
    // attached; a long one runs up to any "=".
    const std::string name = long_form ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    const CLI::Option* option = app.get_option_no_throw(name);
    if (option == nullptr) return leftover_message({arg}, known);
    const bool value_attached = long_form ? arg.find('=') != std::string::npos : arg.size() > 2;
    // Flags take no value and an attached value is already there; neither consumes the next
    // argument.
    if (option->get_expected_max() == 0 || value_attached) continue;
    // Only a known long option counts as "next": "--clock -o x" takes "-o" as the clock's value,
    // as the parser would.
    const bool next_is_option =
        i + 1 < args.size() && args[i + 1].rfind("--", 0) == 0 && app.get_option_no_throw(args[i + 1].substr(0, args[i + 1].find('='))) != nullptr;
    if (i + 1 == args.size() || next_is_option) {
      // "--clock --out x" gives "--clock needs a value (T)".
      return option->get_name() + " needs a value (" + option->get_type_name() + ")";
    }
    // Skips the value just taken, so a value that begins with "--" is not judged as an option.
    ++i;
  }
  return std::nullopt;
}

// "--clock: 1 required T missing" and "--out: At Most 1 required but
// received 2", the parser's words for a value left out and an option given
// twice, in this tool's.
std::string reworded_count(const std::string& text, const CLI::App& app) {
  // The option's name is the text before the first ':'. "At Most" comes from the Throw policy set
  // on every option but --size and the help and version flags.
  const std::string name = text.substr(0, text.find(':'));
  if (text.find("At Most") != std::string::npos) return name + " is given twice; give it once";
  const CLI::Option* option = app.get_option_no_throw(name);
  const std::string value = option != nullptr ? option->get_type_name() : "";
  return name + " needs a value" + (value.empty() ? "" : " (" + value + ")");
}

}  // namespace

ParseOutcome parse_render_options(const std::vector<std::string>& args, const std::string& program) {
  // Fields whose option is not given keep RenderOptions' defaults.
  RenderOptions o;
  CLI::App app{"", program};
  app.set_help_flag("-h,--help");
  app.set_version_flag("-V,--version", program + " " + VELMORA_VERSION);

  // These two are only read through their options' counts, never through the booleans themselves.
  bool initial_flag = false;
  bool bench_mode = false;
  CLI::Option* initial = app.add_flag("--initial", initial_flag);
  CLI::Option* clock = app.add_option("--clock", o.clock)->type_name("T")->check(usable_in_single_precision());
  std::string out_path, raw_path;
  CLI::Option* out = app.add_option("-o,--out", out_path)->type_name("FILE")->check(a_name());
  CLI::Option* raw = app.add_option("--raw", raw_path)->type_name("FILE")->check(a_name());
  CLI::Option* verify = app.add_flag("--verify", o.verify);

  std::string format_name;
  CLI::Option* format =
      app.add_option("--format", format_name)
          ->type_name("NAME")
          ->check(reworded(CLI::IsMember([] {
                             std::vector<std::string> names;
                             for (const FrameFormat& f : frame_formats()) names.push_back(f.name);
                             return names;
                           }()),
                           "is not a format (" + frame_format_names(", ") + ")"));
  // The decimal transform rewrites the text before CLI11 converts it, so "050" becomes quality 50
  // and is not read as octal.
  CLI::Option* quality = app.add_option("--quality", o.quality)->type_name("Q")->transform(decimal_whole_number_in(1, 100));

  CLI::Option* frames = app.add_option("--frames", o.frames)->type_name("N")->transform(decimal_whole_number_in(1, kMaxFrames));
  CLI::Option* first_frame =
      app.add_option("--first-frame", o.first_frame)->type_name("K")->transform(decimal_whole_number_in(0, kMaxFrames - 1));
  // The single-precision check comes before the range one, so "0x10" is refused as not decimal
  // rather than by range.
  CLI::Option* rate = app.add_option("--rate", o.rate)
                          ->type_name("F")
                          ->check(usable_in_single_precision())
                          ->check(in_range(kMinRate, kMaxRate));
  CLI::Option* out_dir = app.add_option("--out-dir", o.out_dir)->type_name("DIR")->check(a_name());
  CLI::Option* video = app.add_option("--video", o.video_path)->type_name("FILE")->check(a_name());

  CLI::Option* bench_flag = app.add_flag("--bench", bench_mode);
  CLI::Option* seconds = app.add_option("--seconds", o.seconds)
                             ->type_name("S")
                             ->check(usable_in_single_precision())
                             ->check(in_range(kMinSeconds, kMaxSeconds));
  CLI::Option* json = app.add_flag("--json", o.json);
  CLI::Option* compare = app.add_flag("--compare", o.compare);

  CLI::Option* threads =
      app.add_option("--threads", o.threads)->type_name("N")->transform(decimal_whole_number_in(1, kMaxThreads));
  // The empty description keeps the validator's member list out of any generated text.
  CLI::Option* kernel =
      app.add_option("--kernel", o.kernel)
          ->type_name("NAME")
          ->check(reworded(CLI::IsMember(kernel_names()), "is not a kernel (" + joined(kernel_names(), ", ") + ")")
                      .description(""));

  app.add_option("--scene", o.scene_path)->type_name("FILE")->check(a_name());
  CLI::Option* dump_scene = app.add_option("--dump-scene", o.dump_scene_path)->type_name("FILE")->check(a_name());

  std::vector<std::string> size_texts;
  // A vector, so --size may be repeated; each text may itself be a comma list, checked whole by
  // frame_size_check.
  CLI::Option* size = app.add_option("--size", size_texts)->type_name("WxH")->check(frame_size_check());
  CLI::Option* samples =
      app.add_option("--samples", o.samples)->type_name("K")->transform(decimal_whole_number_in(1, kMaxSamples));

  // Every option but --size, which gathers a list, is given at most once.
  std::vector<std::string> known_options = {"-h", "--help", "-V", "--version"};
  // The help and version names are listed by hand; every option's first long name is added as "--"
  // plus the name, and options without one are skipped.
  for (CLI::Option* option : app.get_options()) {
    if (option->get_lnames().empty()) continue;
    known_options.push_back("--" + option->get_lnames().front());
    if (option != size && option->get_name() != "--help" && option->get_name() != "--version") {
      // A second occurrence raises ArgumentMismatch with "At Most", which reworded_count turns
      // into "given twice".
      option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
  }

  // Which options go together: one frame, an animation and a benchmark are
  // three forms of the command line that exclude each other's options.
  const std::vector<CLI::Option*> one_frame_options = {initial, clock, verify, out, raw};
  // The one-frame options exclude every animation option and --bench.
  for (CLI::Option* one_frame_option : one_frame_options) {
    for (CLI::Option* other : {frames, first_frame, out_dir, video, bench_flag}) one_frame_option->excludes(other);
  }
  for (CLI::Option* animation_option : {frames, first_frame, out_dir, video}) animation_option->excludes(bench_flag);
  // Picture options have no use when nothing is written as a picture: with --bench, --verify or
  // --dump-scene.
  for (CLI::Option* picture_option : {format, quality}) {
    for (CLI::Option* other : {bench_flag, verify, dump_scene}) picture_option->excludes(other);
  }
  // --scene stays allowed with --dump-scene; --threads and --kernel are not in this list, and the
  // benchmark options are shut out through their need of --bench.
  for (CLI::Option* other : {initial, clock, verify, out, raw, format, quality, frames, first_frame, rate, out_dir, video,
                             bench_flag, size, samples}) {
    dump_scene->excludes(other);
  }
  initial->excludes(clock);
  for (CLI::Option* frame_option : {out, raw}) verify->excludes(frame_option);
  // --seconds, --json and --compare are meaningful only when a benchmark runs.
  for (CLI::Option* bench_option : {seconds, json, compare}) bench_option->needs(bench_flag);
  compare->excludes(threads);
  compare->excludes(kernel);
  out_dir->needs(frames);
  video->needs(frames);
  first_frame->needs(frames);

  // Runs before parse so that a misspelt option is named itself, not as the option whose partner
  // it should have been.
  if (const std::optional<std::string> mistake = option_mistake(args, app, known_options)) {
    return error_outcome(program, *mistake);
  }
  // CLI11's vector form of parse takes the arguments last first, so they are handed over reversed.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Help and version are outcomes with exit code 0 and text that is not an error.
    return ParseOutcome{std::nullopt, help_text(program), false, 0};
  } catch (const CLI::CallForVersion& e) {
    return ParseOutcome{std::nullopt, e.what(), false, 0};
  } catch (const CLI::ExcludesError& e) {
    return error_outcome(program, reworded_relation(e.what()));
  } catch (const CLI::RequiresError& e) {
    return error_outcome(program, reworded_relation(e.what()));
  } catch (const CLI::ExtrasError&) {
    // The parser's leftovers are named by leftover_message, with a guess at any unknown option.
    return error_outcome(program, leftover_message(app.remaining(), known_options));
  } catch (const CLI::ArgumentMismatch& e) {
    return error_outcome(program, reworded_count(e.what(), app));
  } catch (const CLI::ConversionError&) {
    // Every value is checked before conversion; should one still fail, say
    // so without the parser's own text.
    return error_outcome(program, "a value could not be read as a number");
  } catch (const CLI::ParseError& e) {
    return error_outcome(program, e.what());
  }

  const auto given = [](const CLI::Option* opt) { return opt->count() > 0; };
  // Without --format, o.frame_format keeps its default, which also names the default output and
  // the animation's frames.
  if (given(format)) o.frame_format = frame_format_named(format_name);
  // The exclusions leave at most one of these given, so the order only decides which mode is
  // chosen.
  if (given(dump_scene)) {
    o.mode = Mode::dump_scene;
  } else if (given(bench_flag)) {
    o.mode = Mode::benchmark;
  } else if (given(frames)) {
    o.mode = Mode::animation;
    // CLI11 can say "needs this one", not "needs one of these".
    if (!given(out_dir) && !given(video)) return error_outcome(program, "--frames needs --out-dir or --video");
    // With a video, K = N renders nothing and encodes the video of the
    // frames in place: it goes on from a run stopped while encoding.
    if (given(first_frame) && (o.first_frame > o.frames || (o.first_frame == o.frames && !given(video)))) {
      return error_outcome(program, "--first-frame " + std::to_string(o.first_frame) + " is past the last frame, " +
                                        std::to_string(o.frames - 1) + " (frames are numbered from 0)");
    }
    // Going on needs the earlier frames, which only --out-dir keeps.
    if (given(first_frame) && !given(out_dir)) {
      return error_outcome(program, "--first-frame needs --out-dir, the folder that holds the frames before it");
    }
    if (given(video)) {
      // The container comes from --video's extension; null means the tool writes no video of that
      // kind.
      o.video_container = video_container_of_name(o.video_path);
      if (o.video_container == nullptr) {
        return error_outcome(program, "--video " + in_quotes(o.video_path) + ": cannot write a " +
                                          in_quotes(extension_of(o.video_path)) + " video; it writes " +
                                          video_extensions_text());
      }
      // The frames are encoded from pictures on disk, so their format must be one marked for
      // video.
      if (!o.frame_format->video_frames) {
        return error_outcome(program, "--video needs frames of " + video_frame_format_names() + ", not " +
                                          o.frame_format->name);
      }
    }
  } else {
    // --rate is accepted by the parser in every form, so its use in a single frame is refused
    // here.
    if (given(rate)) return error_outcome(program, "--rate needs --frames or --bench");
    o.mode = Mode::single_frame;
    // --initial and --clock exclude each other, so at most one pose is chosen; with neither, the
    // viewer's first frame is rendered.
    o.pose = given(initial) ? FramePose::initial
             : given(clock) ? FramePose::clock
                            : FramePose::first_viewer_frame;
    if (given(out)) {
      // --format, when given, overrides --out's extension; otherwise the extension must name a
      // known format.
      const FrameFormat* of_name = given(format) ? o.frame_format : frame_format_of_name(out_path);
      if (of_name == nullptr) {
        return error_outcome(program, "--out " + in_quotes(out_path) + ": cannot write a " +
                                          in_quotes(extension_of(out_path)) + " file; it writes " +
                                          frame_extensions_text() + " (or name one with --format)");
      }
      o.frame_outputs.push_back({of_name, out_path});
    } else if (given(format) && given(raw)) {
      // --format with --raw and no --out would name nothing's format.
      return error_outcome(program, "--format names the format of --out or of the frames; --raw is always raw");
    }
    if (given(raw)) o.frame_outputs.push_back({frame_format_named("raw"), raw_path});
    if (o.frame_outputs.empty() && !o.verify) {
      // Only with no --out, no --raw and no --verify: the default stem plus the format's first
      // extension.
      o.frame_outputs.push_back({o.frame_format, std::string(kDefaultFrameStem) + o.frame_format->extensions[0]});
    }
  }
  // The one lossy format's quality, and no other's.
  const bool jpeg_written =
      o.frame_format->lossy || std::any_of(o.frame_outputs.begin(), o.frame_outputs.end(),
                                           [](const FrameOutput& f) { return f.format->lossy; });
  if (given(quality) && !jpeg_written) return error_outcome(program, "--quality is for JPEG pictures only");
  if (given(size)) {
    // The list given replaces the default size instead of adding to it.
    o.sizes.clear();
    for (const std::string& text : size_texts) {
      // Cannot throw here, since every text passed frame_size_check; "320x240,640x480" adds two
      // sizes.
      for (const FrameSize& one : parse_frame_sizes(text)) o.sizes.push_back(one);
    }
    // Several sizes are measured in turns only by a plain benchmark; every other mode renders one
    // size.
    if (o.sizes.size() > 1 && (o.mode != Mode::benchmark || o.compare)) {
      return error_outcome(program, "--size takes several sizes only with --bench and without --compare");
    }
  }
  return ParseOutcome{o, {}, false, 0};
}

}  // namespace render_tool
