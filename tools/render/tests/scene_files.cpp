// Whole-program tests of velmora-render's scene files: bad files refused
// with one line and exit 2, nothing rendered or written; the built-in
// scene's dump read back giving its frames word for word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image/png_image.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"
#include "tools/render/scene_file.h"

namespace render_tool {
namespace {

using test_support::ScratchDir;

using test_support::file_text;
using test_support::ProgramRun;
using test_support::write_text;

// Runs the program in `folder` with standard input from the file `input`
// (none: an empty one).
ProgramRun run_render(const std::vector<std::string>& args, const ScratchDir& folder, const std::string& input = "") {
  // This helper never sets close_stdin; the bad-files test builds its own Launch when it needs
  // that.
  test_support::Launch launch;
  launch.stdin_file = input;
  return test_support::run_program(VELMORA_RENDER_PROGRAM, args, folder.path(), launch);
}

// A valid scene with one sphere, one material and the light, in which
// `replace` swaps one piece of text for another.
std::string one_sphere_scene(const std::string& from = "", const std::string& to = "") {
  std::string text =
      R"({"spheres": [{"center": [1.0, 0.5, -6.0], "radius": 1.0, "material": 0}],
 "materials": [{"color": [0, 1, 0, 1], "ambient": 0.05, "diffuse": 0.4, "specular": 0.55,
                "shininess": 80, "reflection": 0.75, "transparency": 0, "refraction_index": -1}],
 "light": {"position": [-1.5, 2.0, -4.0]}}
)";
  // An empty `from` returns the valid scene unchanged, which is the baseline for the round-trip
  // and oddity tests.
  if (!from.empty()) {
    // Only the first occurrence is replaced. Every `from` used below occurs once in this scene, so
    // the edit lands where the expected position says.
    const std::size_t at = text.find(from);
    // A `from` that is not found records a failure here but still returns the unedited text, so
    // the case fails on its message instead of crashing.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// The one-sphere scene seen through `camera` (its JSON object), which goes
// on line 5.
std::string with_camera(const std::string& camera) {
  return one_sphere_scene("[-1.5, 2.0, -4.0]}}", "[-1.5, 2.0, -4.0]},\n \"camera\": " + camera + "}");
}

// The items are joined with ", " and no separator comes before the first, so a count of 0 gives an
// empty string. many(kSphere, 33) gives 33 spheres, one more than the limit of 32 in the expected
// message.
std::string many(const std::string& item, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ", ") + item;
  return text;
}

// A valid sphere that names material 0. It is repeated only to go past the sphere limit.
const std::string kSphere = R"({"center": [0, 0, -5], "radius": 1, "material": 0})";
// A valid material, repeated only to go past the material limit.
const std::string kMaterial =
    R"({"color": [1, 1, 1, 1], "ambient": 0, "diffuse": 1, "specular": 0, "shininess": 1, "reflection": 0, "transparency": 0, "refraction_index": 1})";

// Each case is written once and then run in five modes. Each run must exit 2, print one bounded
// line on standard error and nothing on standard output, and leave the folder as it was.
TEST(SceneFiles, BadFilesAreRefusedWithOneLineAndNothingWritten) {
  struct Case {
    const char* what;
    std::string text;       // the file's contents (unused by the kinds below)
    std::string kind;       // "" a file, "folder", "fifo", "large", "stdin", "closed stdin"
    std::string expected;   // the line after "velmora-render: ", or its start when it ends in ": "
  };
  // The 200000 characters are far longer than any error line may be. They test that keys, strings
  // and the parser's "last read" are shortened and end in "..." instead of flooding the line.
  const std::string long_text(200000, 'a');
  const Case cases[] = {
      // The syntax, placed by the parser.
      {"syntax", one_sphere_scene("\"radius\": 1.0,", "\"radius\": 1.0"), "",
       "scene.json:1:66: syntax error: while parsing object - unexpected string literal; expected '}'"},
      {"syntax on a later line", one_sphere_scene("\"shininess\": 80", "\"shininess\": 8O"), "",
       "scene.json:3:31: syntax error: while parsing object - invalid literal; last read: '8O'; expected '}'"},
      {"not JSON at all", "spheres = 4\n", "", "scene.json:1:1: syntax error: "},
      {"text after the document", one_sphere_scene() + "{}", "", "scene.json:5:1: syntax error: text after the end of the document"},
      {"a NUL byte after the document", one_sphere_scene() + std::string("\0{\"x\": 1}", 9), "",
       "scene.json:5:1: a NUL byte, which a JSON text never holds"},
      {"a NUL byte in a key", one_sphere_scene("\"radius\"", std::string("\"rad\0ius\"", 9)), "",
       "scene.json:1:47: a NUL byte, which a JSON text never holds"},
      {"the parser's last read cut short", one_sphere_scene("\"radius\": 1.0", "\"radius\": \"" + long_text + "\x01\""), "",
       "scene.json:1:200054: syntax error: while parsing value - invalid string: control character U+0001 (SOH) must "
       "be escaped to \\u0001; last read: '\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...'"},
      {"out of range, after a key that looks alike", one_sphere_scene("\"radius\": 1.0", "\"x1e999\": 1, \"radius\": 1e999"), "",
       "scene.json:1:66: the number 1e999 is out of range, even for double precision"},
      {"out of range on a later line", one_sphere_scene("\"diffuse\": 0.4", "\"diffuse\": 1e999"), "",
       "scene.json:2:68: the number 1e999 is out of range, even for double precision"},
      {"nested deeper than a scene", std::string(400000, '['), "",
       "scene.json:1:17: nested deeper than a scene ever is (more than 16 arrays and objects inside one another)"},
      // Keys: given twice, missing, unknown (named first, with the field
      // most likely meant).
      {"a key given twice", one_sphere_scene("\"radius\": 1.0", "\"radius\": -1, \"radius\": 1.0"), "",
       "scene.json:1:57: $.spheres[0].radius: is given twice; the first is at 1:43"},
      {"a list given twice", one_sphere_scene("{\"spheres\"", "{\"spheres\": [],\n \"spheres\""), "",
       "scene.json:2:2: $.spheres: is given twice; the first is at 1:2"},
      {"missing field", one_sphere_scene(", \"radius\": 1.0", ""), "", "scene.json:1:14: $.spheres[0].radius: is missing"},
      {"missing part", one_sphere_scene(R"(,
 "light": {"position": [-1.5, 2.0, -4.0]})", ""), "", "scene.json:1:1: $.light: is missing"},
      {"misspelled field", one_sphere_scene("\"radius\"", "\"radious\""), "",
       "scene.json:1:43: $.spheres[0].radious: is not a field of a sphere; did you mean \"radius\"?"},
      {"unknown field", one_sphere_scene("\"material\": 0", "\"material\": 0, \"colour\": 1"), "",
       "scene.json:1:73: $.spheres[0].colour: is not a field of a sphere; its fields are center, radius, material "
       "and motion"},
      {"the first unknown field in the file", "{\"zz\": 1, \"spheres\": [], \"aa\": 1}", "",
       "scene.json:1:2: $.zz: is not a field of the scene; its fields are spheres, materials, light and camera"},
      {"unknown top-level field", one_sphere_scene("{\"spheres\"", "{\"lights\": 1, \"spheres\""), "",
       "scene.json:1:2: $.lights: is not a field of the scene; did you mean \"light\"?"},
      {"a long key, cut short", one_sphere_scene("\"radius\": 1.0", "\"radius\": 1.0, \"" + long_text + "\": 1"), "",
       "scene.json:1:58: $.spheres[0][\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\"]: is not a field of a sphere; its fields "
       "are center, radius, material and motion"},
      {"a right-to-left override in a key", one_sphere_scene("\"radius\": 1.0", "\"radius\": 1.0, \"x\\u202egnp\": 1"), "",
       "scene.json:1:58: $.spheres[0][\"x\\342\\200\\256gnp\"]: is not a field of a sphere; its fields are center, "
       "radius, material and motion"},
      {"a control character in a key", one_sphere_scene("\"radius\": 1.0", "\"radius\": 1.0, \"a\\u0000\\u001b[2J\": 1"), "",
       "scene.json:1:58: $.spheres[0][\"a\\u0000\\u001b[2J\"]: is not a field of a sphere; its fields are "
       "center, radius, material and motion"},
      // Values.
      {"wrong type", one_sphere_scene("\"radius\": 1.0", "\"radius\": \"1.0\""), "",
       "scene.json:1:53: $.spheres[0].radius: must be a number, not a string"},
      {"short vector", one_sphere_scene("[1.0, 0.5, -6.0]", "[1.0, 0.5]"), "",
       "scene.json:1:25: $.spheres[0].center: must be an array of 3 numbers, not an array of 2"},
      {"not an object", "[1, 2]", "", "scene.json:1:1: $: must be an object, not an array of 2"},
      {"too many spheres", one_sphere_scene(R"({"center": [1.0, 0.5, -6.0], "radius": 1.0, "material": 0})", many(kSphere, 33)), "",
       "scene.json:1:13: $.spheres: holds 33 spheres, more than the 32 the renderer's store has room for"},
      {"too many materials",
       one_sphere_scene(R"({"color": [0, 1, 0, 1], "ambient": 0.05, "diffuse": 0.4, "specular": 0.55,
                "shininess": 80, "reflection": 0.75, "transparency": 0, "refraction_index": -1})",
                        many(kMaterial, 33)),
       "", "scene.json:2:15: $.materials: holds 33 materials, more than the 32 the renderer's store has room for"},
      {"material with no record", one_sphere_scene("\"material\": 0", "\"material\": 1"), "",
       "scene.json:1:70: $.spheres[0].material: names material 1, but the scene has materials 0 to 0"},
      {"negative material", one_sphere_scene("\"material\": 0", "\"material\": -1"), "",
       "scene.json:1:70: $.spheres[0].material: names material -1, but the scene has materials 0 to 0"},
      {"material with an exponent", one_sphere_scene("\"material\": 0", "\"material\": 1e0"), "",
       "scene.json:1:70: $.spheres[0].material: write the material as a whole number such as 1, not 1e0"},
      {"material with an exponent, far out of range", one_sphere_scene("\"material\": 0", "\"material\": 1e20"), "",
       "scene.json:1:70: $.spheres[0].material: names material 1e20, but the scene has materials 0 to 0"},
      {"material with a fraction", one_sphere_scene("\"material\": 0", "\"material\": 0.5"), "",
       "scene.json:1:70: $.spheres[0].material: must be a whole number, the index of a material, not 0.5 (the scene "
       "has materials 0 to 0)"},
      {"material as a string", one_sphere_scene("\"material\": 0", "\"material\": \"0\""), "",
       "scene.json:1:70: $.spheres[0].material: must be a whole number, the index of a material (the scene has "
       "materials 0 to 0)"},
      {"zero radius", one_sphere_scene("\"radius\": 1.0", "\"radius\": 0"), "",
       "scene.json:1:53: $.spheres[0].radius: must be positive, not 0"},
      {"negative radius", one_sphere_scene("\"radius\": 1.0", "\"radius\": -2.5"), "",
       "scene.json:1:53: $.spheres[0].radius: must be positive, not -2.5"},
      {"radius that rounds to 0", one_sphere_scene("\"radius\": 1.0", "\"radius\": 1e-46"), "",
       "scene.json:1:53: $.spheres[0].radius: must be positive, but 1e-46 rounds to 0 in single precision"},
      {"radius that rounds to 0 in double precision", one_sphere_scene("\"radius\": 1.0", "\"radius\": 1e-400"), "",
       "scene.json:1:53: $.spheres[0].radius: must be positive, but 1e-400 rounds to 0 in double precision already"},
      {"radius whose square rounds to 0", one_sphere_scene("\"radius\": 1.0", "\"radius\": 1e-23"), "",
       "scene.json:1:53: $.spheres[0].radius: is too small: its square, which the trace uses, rounds to 0 in single "
       "precision (1e-23)"},
      {"a long number, cut short", one_sphere_scene("\"radius\": 1.0", "\"radius\": -1." + std::string(200000, '0')), "",
       "scene.json:1:53: $.spheres[0].radius: must be positive, not -1.00000000000000000000000000000..."},
      {"beyond single precision", one_sphere_scene("[-1.5, 2.0, -4.0]", "[-1.5, 2.0, -4e38]"), "",
       "scene.json:4:36: $.light.position[2]: is too large for single precision (-4e38)"},
      {"square overflows", one_sphere_scene("[1.0, 0.5, -6.0]", "[1.0, 2e19, -6.0]"), "",
       "scene.json:1:31: $.spheres[0].center[1]: is too large: its square overflows single precision (2e19)"},
      {"empty scene", one_sphere_scene(R"({"center": [1.0, 0.5, -6.0], "radius": 1.0, "material": 0})", ""), "",
       "scene.json:1:13: $.spheres: is empty: a scene needs at least one sphere"},
      // The camera.
      {"camera looking nowhere", with_camera(R"({"position": [0, 1, 3], "look_at": [0, 1, 3], "up": [0, 1, 0]})"), "",
       "scene.json:5:47: $.camera.look_at: is the camera's position, so the camera looks nowhere"},
      {"camera up along the view", with_camera(R"({"position": [0, 1, 3], "look_at": [0, 1, -3], "up": [0, 0, -2]})"), "",
       "scene.json:5:65: $.camera.up: lies along the view from position to look_at, so it says no way up"},
      {"camera with no up", with_camera(R"({"position": [0, 1, 3], "look_at": [0, 1, -3], "up": [0, 0, 0]})"), "",
       "scene.json:5:65: $.camera.up: is zero, so it says no way up"},
      {"camera out of range", with_camera(R"({"position": [0, 1e999, 3], "look_at": [0, 1, -3], "up": [0, 1, 0]})"), "",
       "scene.json:5:29: the number 1e999 is out of range, even for double precision"},
      {"camera beyond single precision", with_camera(R"({"position": [0, 1, 3], "look_at": [0, 1, -4e38], "up": [0, 1, 0]})"), "",
       "scene.json:5:54: $.camera.look_at[2]: is too large for single precision (-4e38)"},
      {"camera too far away", with_camera(R"({"position": [1.8e19, 1.8e19, 1.8e19], "look_at": [0, 0, 0], "up": [0, 1, 0]})"), "",
       "scene.json:5:25: $.camera.position: is too far from sphere 0: seen from there, a coordinate or its square "
       "overflows single precision"},
      {"camera misspelled", with_camera(R"({"position": [0, 1, 3], "lookat": [0, 1, -3], "up": [0, 1, 0]})"), "",
       "scene.json:5:36: $.camera.lookat: is not a field of the camera; did you mean \"look_at\"?"},
      {"camera without up", with_camera(R"({"position": [0, 1, 3], "look_at": [0, 1, -3]})"), "",
       "scene.json:5:12: $.camera.up: is missing"},
      {"camera not an object", with_camera("[0, 1, 3]"), "",
       "scene.json:5:12: $.camera: must be an object, not an array of 3"},
      // The file itself.
      {"a folder", "", "folder", "scene.json: is a folder, not a regular file with a scene"},
      {"a FIFO", "", "fifo", "scene.json: is a FIFO, not a regular file with a scene"},
      {"too large", "", "large",
       "scene.json: too large for a scene file (1048577 bytes; the limit is 1048576 bytes, 1 MiB)"},
      {"standard input", "{\"spheres\": [}", "stdin",
       "standard input:1:14: syntax error: while parsing value - unexpected '}'; expected '[', '{', or a literal"},
      {"closed standard input", "", "closed stdin",
       "standard input: cannot read: it was closed when the program started"},
  };
  // Each case gets a fresh folder, so files from one case never affect another case's
  // before-and-after comparison.
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::filesystem::path scene = dir.path() / "scene.json";
    std::string input;
    // A folder named scene.json checks that the kind of the path is judged before any read.
    if (c.kind == "folder") {
      std::filesystem::create_directory(scene);
    } else if (c.kind == "fifo") {
      // The FIFO gets no writer here, so a program that opened it to read could block. The
      // separate FIFO test checks that it is never opened.
      ASSERT_EQ(::mkfifo(scene.c_str(), 0600), 0);
    } else if (c.kind == "large") {
      // The scene is padded with spaces to exactly kMaxSceneFileBytes + 1 bytes, the 1048577 in
      // the message. The text stays valid JSON, so only the size can cause the refusal.
      write_text(scene, one_sphere_scene() + std::string(kMaxSceneFileBytes + 1 - one_sphere_scene().size(), ' '));
    } else if (c.kind == "stdin") {
      // The input file lives in the scratch folder before `before` is taken, so the entries
      // comparison treats it as unchanged. scene.json is never created in this case.
      input = (dir.path() / "input").string();
      write_text(input, c.text);
    } else if (c.kind != "closed stdin") {
      write_text(scene, c.text);
    }
    // Both standard-input kinds, "stdin" and "closed stdin", end in "stdin" and pass "-" as the
    // scene.
    const std::string scene_arg = c.kind.ends_with("stdin") ? "-" : "scene.json";
    // The snapshot is taken after setup, so any new entry, such as frame.png, the frames folder or
    // dumped.json, shows up as a difference.
    const auto before = dir.entries();
    // Every mode refuses the file the same way before it starts.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--out", "frame.png"}, {"--frames", "2", "--out-dir", "frames"},
          {"--bench", "--seconds", "0.01"}, {"--verify"}, {"--dump-scene", "dumped.json"}}) {
      // --scene comes first, and the mode's own options follow it.
      std::vector<std::string> args = {"--scene", scene_arg};
      args.insert(args.end(), mode.begin(), mode.end());
      test_support::Launch launch;
      launch.stdin_file = input;
      // Only the "closed stdin" kind starts the program with standard input closed. The other
      // kinds keep the input file, or an empty one.
      launch.close_stdin = c.kind == "closed stdin";
      const ProgramRun run = test_support::run_program(VELMORA_RENDER_PROGRAM, args, dir.path(), launch);
      // Exit code 2 is the refusal code in every mode, including --bench and --verify.
      EXPECT_EQ(run.exit_code, 2) << c.what << ", " << mode[0] << ": " << run.err;
      const std::string line = "velmora-render: " + c.expected;
      // An expected text ending in ": " is matched as a prefix, for syntax errors whose detail is
      // not pinned down, such as "not JSON at all". Every other case must equal the whole of
      // standard error plus one newline.
      EXPECT_TRUE(c.expected.ends_with(": ") ? run.err.starts_with(line) : run.err == line + "\n")
          << c.what << ", " << mode[0] << ": " << run.err;
      // Whatever the file holds, the line stays short enough to read.
      EXPECT_LT(run.err.size(), 240u) << c.what;
      // Exactly one newline means the message cannot spill onto further lines, even when the file
      // holds control characters or a right-to-left override.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
      // No standard output is allowed: nothing rendered, benchmarked or dumped before the refusal.
      EXPECT_EQ(run.out, "") << c.what;
      // The folder must hold the same entries as before, so a refused file leaves no partial
      // frame, folder or dump.
      EXPECT_EQ(dir.entries(), before) << c.what << ", " << mode[0] << ": something was written";
    }
  }
}

// A FIFO, a device or a socket is refused by its kind, seen before anything
// opens it: opening one can have effects of its own.  Here, a writer
// waiting for a reader of the FIFO is never let through.
TEST(SceneFiles, AFifoIsRefusedWithoutBeingOpened) {
  // The program is run with the folder as its working directory, so the relative "scene.json"
  // below names this FIFO.
  ScratchDir dir;
  const std::filesystem::path fifo = dir.path() / "scene.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // `released` turns true only after the program has exited. `opened_before_release` records
  // whether the writer's open returned while it was still false.
  std::atomic<bool> released{false}, opened_before_release{false};
  std::thread writer([&] {
    // Opening a FIFO to write blocks until a reader opens it. If the program opened it to read,
    // this open would return while `released` is still false.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
    opened_before_release = !released;
    if (fd >= 0) ::close(fd);
  });
  // The program dumps to standard output, so on refusal no file is written besides the FIFO.
  const ProgramRun run = run_render({"--scene", "scene.json", "--dump-scene", "-"}, dir);
  // From here on, a returning open no longer counts against the program.
  released = true;
  // Now a reader of the test's own lets the writer through.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  // The reader may fail to open; it is closed only if it was opened.
  if (reader >= 0) ::close(reader);
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(run.err, "velmora-render: scene.json: is a FIFO, not a regular file with a scene\n");
  // The message alone is not enough, because the program could have opened the FIFO and still
  // reported it by kind.
  EXPECT_FALSE(opened_before_release) << "the program opened the FIFO";
}

// Oddities that are sound JSON for what they say: -0 is material 0, and a
// byte-order mark before the document is skipped.
TEST(SceneFiles, SoundOdditiesReadAsWhatTheySay) {
  ScratchDir dir;
  write_text(dir.path() / "plain.json", one_sphere_scene());
  // The dump of the unaltered scene is the baseline the odd spellings must reproduce exactly.
  const ProgramRun plain = run_render({"--scene", "plain.json", "--dump-scene", "-"}, dir);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // The first text writes the material as -0; the second puts the UTF-8 byte-order mark before the
  // document.
  for (const std::string& text : {one_sphere_scene("\"material\": 0", "\"material\": -0"),
                                  "\xEF\xBB\xBF" + one_sphere_scene()}) {
    write_text(dir.path() / "odd.json", text);
    const ProgramRun odd = run_render({"--scene", "odd.json", "--dump-scene", "-"}, dir);
    EXPECT_EQ(odd.exit_code, 0) << odd.err;
    // Equal dumps mean both texts were read as the same scene, not merely accepted.
    EXPECT_EQ(odd.out, plain.out) << text;
  }
}

// The poses cover the initial pose, zero, negative clocks and large clocks, so the read-back scene
// must match the built-in one at every time, not only near the start.
std::vector<std::string> round_trip_poses() {
  return {"--initial", "--clock=0", "--clock=1.7", "--clock=3.14159", "--clock=4.9", "--clock=6.28318",
          "--clock=-2.2", "--clock=1000.25", "--clock=123456.5"};
}

TEST(SceneFiles, TheBuiltInScenesDumpGivesItsFramesWordForWord) {
  ScratchDir dir;
  // Relative paths resolve in the scratch folder, because each run starts there.
  const ProgramRun dumped = run_render({"--dump-scene", "built-in.json"}, dir);
  ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
  for (const std::string& pose : round_trip_poses()) {
    // The same raw file names are reused for each pose, so each pair is compared before the next
    // pose overwrites them.
    const ProgramRun from_file = run_render({"--scene", "built-in.json", pose, "--raw", "from-file.raw"}, dir);
    const ProgramRun built_in = run_render({pose, "--raw", "built-in.raw"}, dir);
    ASSERT_EQ(from_file.exit_code, 0) << pose << ": " << from_file.err;
    ASSERT_EQ(built_in.exit_code, 0) << pose << ": " << built_in.err;
    const std::string a = file_text(dir.path() / "from-file.raw"), b = file_text(dir.path() / "built-in.raw");
    // With no --size the frame is 640 x 480 at four bytes a pixel, that is 1228800 bytes, so an
    // empty or short file cannot pass the equality below.
    EXPECT_EQ(a.size(), 640u * 480u * 4u) << pose;
    EXPECT_TRUE(a == b) << pose << ": the frames differ";
  }
  // Standard input takes the same file, and a dump of the read scene is the
  // same text.
  const ProgramRun again = run_render({"--scene", "-", "--dump-scene", "-"}, dir, (dir.path() / "built-in.json").string());
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // The read scene dumps to the very same bytes, so dumping and reading lose nothing.
  EXPECT_EQ(again.out, file_text(dir.path() / "built-in.json"));
}

// The built-in scene seen through a camera: its frames match the reference
// in every pose, and its dump, which writes the camera, reads back to the
// same frames.  A camera that is the eye's own changes nothing.
TEST(SceneFiles, ACameraSceneMatchesTheReferenceAndItsDumpGivesItsFrames) {
  ScratchDir dir;
  ASSERT_EQ(run_render({"--dump-scene", "built-in.json"}, dir).exit_code, 0);
  const std::string built_in = file_text(dir.path() / "built-in.json");
  // The lambda below relies on this ending: it cuts the last three characters, "\n}\n", to add a
  // field.
  ASSERT_TRUE(built_in.ends_with("\n}\n"));
  const auto seen_from = [&](const std::string& camera) {
    // For example, "...]\n}\n" becomes "...],\n  \"camera\": {...}\n}\n", so the camera is the
    // scene's last field.
    return built_in.substr(0, built_in.size() - 3) + ",\n  \"camera\": " + camera + "\n}\n";
  };
  write_text(dir.path() / "camera.json",
             seen_from(R"({"position": [-4, 4, 2], "look_at": [0, 0, -4.5], "up": [0.1, 1, 0]})"));
  // This camera sits at the origin, looks toward -z and has +y up, which the test expects to be
  // the view the scene already uses.
  write_text(dir.path() / "own.json", seen_from(R"({"position": [0, 0, 0], "look_at": [0, 0, -1], "up": [0, 1, 0]})"));

  const ProgramRun dumped = run_render({"--scene", "camera.json", "--dump-scene", "dumped.json"}, dir);
  ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
  // The dump writes the camera compactly on one line, with whole numbers given a ".0", so -4
  // becomes -4.0 while 0.1 stays 0.1.
  EXPECT_NE(file_text(dir.path() / "dumped.json").find("\n  \"camera\": {\"position\":[-4.0,4.0,2.0],\"look_at\":[0.0,0.0,-4.5],\"up\":[0.1,1.0,0.0]}\n}\n"),
            std::string::npos)
      << file_text(dir.path() / "dumped.json");

  // Each pose is checked three ways: against the reference, against the dump's frame and against
  // the scene without a camera.
  for (const std::string pose : {"--initial", "--clock=1.5", "--clock=4.9"}) {
    // --verify checks the camera scene against the reference at 320 x 240 for this pose.
    const ProgramRun verified = run_render({"--scene", "camera.json", pose, "--verify", "--size", "320x240"}, dir);
    EXPECT_EQ(verified.exit_code, 0) << pose << ": " << verified.out << verified.err;

    // Every call writes frame.raw and reads it back at once, so each returned string is a copy
    // taken before the next call overwrites it.
    const auto frame = [&](const std::string& scene) {
      const ProgramRun run = run_render({"--scene", scene, pose, "--raw", "frame.raw"}, dir);
      EXPECT_EQ(run.exit_code, 0) << scene << " " << pose << ": " << run.err;
      return file_text(dir.path() / "frame.raw");
    };
    const std::string seen = frame("camera.json");
    EXPECT_TRUE(seen == frame("dumped.json")) << pose << ": the dump's frame differs";
    // A camera that changed nothing would make the round-trip check above pass trivially.
    EXPECT_FALSE(seen == frame("built-in.json")) << pose << ": the camera changed nothing";
    // The eye's own camera must produce exactly the built-in scene's frame.
    EXPECT_TRUE(frame("own.json") == frame("built-in.json")) << pose << ": the eye's own camera changed the frame";
  }
}

// Every example scene is drawn by its picture (at clock 1.5, 320 x 240)
// and matches the reference at every size its README and picture use.
TEST(SceneFiles, TheExamplesMatchTheirPicturesAndTheReference) {
  ScratchDir dir;
  // VELMORA_EXAMPLES_DIR is given when the test is built. Each example name has a .json scene and
  // a .png picture there.
  const std::filesystem::path examples = VELMORA_EXAMPLES_DIR;
  for (const char* name : {"spread-32", "orbits", "mirrors", "orbits-above"}) {
    const std::string scene = (examples / (std::string(name) + ".json")).string();
    const ProgramRun drawn =
        run_render({"--scene", scene, "--clock", "1.5", "--size", "320x240", "--out", "drawn.png"}, dir);
    ASSERT_EQ(drawn.exit_code, 0) << name << ": " << drawn.err;
    // The decoded pictures are compared, not the files' bytes, so the PNG encoding itself does not
    // matter.
    EXPECT_TRUE(image::read_png_file((dir.path() / "drawn.png").string()) ==
                image::read_png_file((examples / (std::string(name) + ".png")).string()))
        << name << ": the picture is not the scene's";
    // The two poses are clock 1.5 at 320 x 240, the picture's pose, and the default clock at 640 x
    // 480.
    for (const std::vector<std::string>& pose :
         {std::vector<std::string>{"--clock", "1.5", "--size", "320x240"}, {"--size", "640x480"}}) {
      std::vector<std::string> args = {"--scene", scene, "--verify"};
      args.insert(args.end(), pose.begin(), pose.end());
      const ProgramRun verified = run_render(args, dir);
      // pose.back() is the size, which is enough to tell the two poses apart in the message.
      EXPECT_EQ(verified.exit_code, 0) << name << " " << pose.back() << ": " << verified.out << verified.err;
    }
  }
}

TEST(SceneFiles, TheBenchmarkReportsTheSphereCount) {
  ScratchDir dir;
  write_text(dir.path() / "scene.json", one_sphere_scene());
  const ProgramRun text = run_render({"--scene", "scene.json", "--bench", "--seconds", "0.01"}, dir);
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // With one sphere and one material, both nouns are singular.
  EXPECT_NE(text.out.find("scene:      1 sphere, 1 material\n"), std::string::npos) << text.out;
  // Without --scene the built-in scene is benchmarked, and the JSON report must give its count of
  // 4 spheres.
  const ProgramRun json = run_render({"--bench", "--seconds", "0.01", "--json"}, dir);
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_NE(json.out.find("\"spheres\":4"), std::string::npos) << json.out;
}

}  // namespace
}  // namespace render_tool
