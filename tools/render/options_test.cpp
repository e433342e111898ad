/*
 * Tests parse_render_options through table-driven cases: accepted command lines are checked field
 * by field on the resulting RenderOptions, and rejected ones on their text, exit status and
 * wording. Single frames, animations and benchmarks each get a case list of arguments and expected
 * mode, pose, outputs, formats, containers or first frames. The mistakes come from the shared list
 * in usage_mistakes.h, each with a word its message must mention. Help and version are checked for
 * where they go, what they name, how wide their lines are, and for the program name passed as the
 * second argument.
 */
#include "tools/render/options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/render/usage_mistakes.h"

namespace render_tool {
namespace {

// Uses the default program name, so every message checked through this helper must start with
// "velmora-render: ".
ParseOutcome parse(std::vector<std::string> args) { return parse_render_options(args); }

TEST(RenderOptions, SingleFrameForms) {
  struct Case {
    std::vector<std::string> args;
    FramePose pose;
    float clock;
    std::string png, raw;
    // Defaults to false, so only the --verify cases need to give it.
    bool verify = false;
  };
  // Giving only --raw drops the default velmora.png, so "--clock -1.5 --raw f.raw" expects no PNG
  // path and "f.raw" as raw; "--clock=3" checks the joined form; the last clocks sit near the ends
  // of a float's range.
  const Case cases[] = {
      {{}, FramePose::first_viewer_frame, 0.0f, "velmora.png", ""},
      {{"--initial"}, FramePose::initial, 0.0f, "velmora.png", ""},
      {{"--clock", "2.5"}, FramePose::clock, 2.5f, "velmora.png", ""},
      {{"--clock", "-1.5", "--raw", "f.raw"}, FramePose::clock, -1.5f, "", "f.raw"},
      {{"--clock=3", "--out", "a.png", "--raw", "b.raw"}, FramePose::clock, 3.0f, "a.png", "b.raw"},
      {{"--initial", "--out", "x.png"}, FramePose::initial, 0.0f, "x.png", ""},
      {{"--clock", "0", "--out", "-"}, FramePose::clock, 0.0f, "-", ""},
      {{"--clock", "1.2e-38", "--raw", "-"}, FramePose::clock, 1.2e-38f, "", "-"},
      {{"--clock", "-3.4e38"}, FramePose::clock, -3.4e38f, "velmora.png", ""},
      // --verify writes no picture.
      {{"--verify"}, FramePose::first_viewer_frame, 0.0f, "", "", true},
      {{"--verify", "--clock", "2", "--size", "320x240"}, FramePose::clock, 2.0f, "", "", true},
  };
  for (const Case& c : cases) {
    const ParseOutcome out = parse(c.args);
    ASSERT_TRUE(out.options) << out.text;
    EXPECT_EQ(out.options->mode, Mode::single_frame);
    EXPECT_EQ(out.options->pose, c.pose);
    // The clock is compared only for the clock pose; the other cases' 0.0f is not checked against
    // anything.
    if (c.pose == FramePose::clock) {
      EXPECT_EQ(out.options->clock, c.clock);
    }
    std::string png, raw;
    // Any output whose format is named "png" is appended to png and every other one to raw, in
    // order, so two outputs of one kind would show up as their paths run together.
    for (const FrameOutput& output : out.options->frame_outputs) {
      (std::string(output.format->name) == "png" ? png : raw) += output.path;
    }
    EXPECT_EQ(png, c.png);
    EXPECT_EQ(raw, c.raw);
    EXPECT_EQ(out.options->verify, c.verify);
  }
}

TEST(RenderOptions, AnimationAndBenchmarkForms) {
  const ParseOutcome anim =
      parse({"--frames", "3", "--rate", "30", "--out-dir", "d", "--video", "v.mp4", "--kernel", "scalar"});
  ASSERT_TRUE(anim.options) << anim.text;
  EXPECT_EQ(anim.options->mode, Mode::animation);
  EXPECT_EQ(anim.options->frames, 3);
  EXPECT_EQ(anim.options->rate, 30.0f);
  EXPECT_EQ(anim.options->out_dir, "d");
  EXPECT_EQ(anim.options->video_path, "v.mp4");
  EXPECT_EQ(anim.options->kernel, "scalar");
  // Naming a kernel leaves the thread count unset, the empty optional that means the back-end's
  // own default.
  EXPECT_FALSE(anim.options->threads);

  const ParseOutcome anim_default_rate = parse({"--frames", "1", "--out-dir", "d"});
  ASSERT_TRUE(anim_default_rate.options);
  // The rate without --rate is kDefaultRate, and an animation without --video makes no video.
  EXPECT_EQ(anim_default_rate.options->rate, 60.0f);
  EXPECT_TRUE(anim_default_rate.options->video_path.empty());

  const ParseOutcome bench = parse({"--bench", "--seconds", "0.25", "--json", "--threads", "2"});
  ASSERT_TRUE(bench.options) << bench.text;
  EXPECT_EQ(bench.options->mode, Mode::benchmark);
  EXPECT_EQ(bench.options->seconds, 0.25);
  EXPECT_TRUE(bench.options->json);
  EXPECT_EQ(bench.options->threads, 2);
  EXPECT_FALSE(bench.options->kernel);

  // Whole numbers are decimal, leading zeros and all; real numbers too.
  const ParseOutcome zeros = parse({"--frames", "010", "--out-dir", "d", "--threads", "007", "--rate", "030"});
  ASSERT_TRUE(zeros.options) << zeros.text;
  // "010" reads as 10, not octal 8, and "030" as a rate of 30.
  EXPECT_EQ(zeros.options->frames, 10);
  EXPECT_EQ(zeros.options->threads, 7);
  EXPECT_EQ(zeros.options->rate, 30.0f);

  // --bench alone takes kDefaultBenchSeconds and text output.
  const ParseOutcome bench_defaults = parse({"--bench"});
  ASSERT_TRUE(bench_defaults.options);
  EXPECT_EQ(bench_defaults.options->seconds, kDefaultBenchSeconds);
  EXPECT_FALSE(bench_defaults.options->json);
}

// Each picture's format follows its name's extension, in any case, unless
// --format names one; a name without an extension is PNG, and the default
// name follows --format.
TEST(RenderOptions, PicturesFollowTheirNames) {
  struct Case {
    std::vector<std::string> args;
    // Built from frame_outputs in order as "format:path", separated by single spaces.
    std::string outputs;  // "format:path ..."
    // Only the cases that set --quality expect anything but the JPEG default.
    int quality = image::kDefaultJpegQuality;
  };
  // The extension comes from the last path component only ("dir.jpg/frame" is PNG), a leading dot
  // is a hidden name, --format overrides any extension, and "--quality=075" is decimal 75.
  const Case cases[] = {
      {{"-o", "a.png"}, "png:a.png"},
      {{"-o", "a.ppm"}, "ppm:a.ppm"},
      {{"-o", "a.jpg"}, "jpg:a.jpg"},
      {{"-o", "a.JPEG", "--quality", "40"}, "jpg:a.JPEG", 40},
      {{"-o", "a.raw"}, "raw:a.raw"},
      {{"-o", "a.PNG", "--raw", "b.raw"}, "png:a.PNG raw:b.raw"},
      {{"--out", "no-extension"}, "png:no-extension"},
      {{"--out", "-"}, "png:-"},
      {{"--out", "dir.jpg/frame"}, "png:dir.jpg/frame"},
      {{"--out", ".ppm"}, "png:.ppm"},  // a hidden name, not an extension
      {{"--out", "x.gif", "--format", "ppm"}, "ppm:x.gif"},
      {{"--out", "x.png", "--format", "jpg", "--quality", "100"}, "jpg:x.png", 100},
      {{"--format", "ppm"}, "ppm:velmora.ppm"},
      {{"--format", "jpg", "--quality=075"}, "jpg:velmora.jpg", 75},
      {{"--raw", "-"}, "raw:-"},
  };
  for (const Case& c : cases) {
    const ParseOutcome out = parse(c.args);
    ASSERT_TRUE(out.options) << out.text;
    std::string outputs;
    for (const FrameOutput& output : out.options->frame_outputs) {
      if (!outputs.empty()) outputs += ' ';
      outputs.append(output.format->name).append(":").append(output.path);
    }
    // The last argument is streamed so that a failure points at its case.
    EXPECT_EQ(outputs, c.outputs) << c.args.back();
    EXPECT_EQ(out.options->quality, c.quality) << c.args.back();
  }
}

// An animation's frames take --format; its video's container follows the
// name; --first-frame goes on from a frame, up to N with a video (which
// then encodes the frames in place and renders none).
TEST(RenderOptions, AnimationFramesVideosAndFirstFrames) {
  struct Case {
    std::vector<std::string> args;
    // Compared as C strings with EXPECT_STREQ, since the options hold const char* names.
    const char* format;
    const char* container;
    int first_frame;
  };
  // "v.MKV" gives the mkv container, so the match ignores case; a video on "-" keeps the default
  // mp4; --first-frame may equal --frames only with a video.
  const Case cases[] = {
      {{"--frames", "3", "--out-dir", "d"}, "png", "mp4", 0},
      {{"--frames", "3", "--out-dir", "d", "--format", "jpg", "--quality", "70"}, "jpg", "mp4", 0},
      {{"--frames", "3", "--video", "v.MKV", "--format", "ppm"}, "ppm", "mkv", 0},
      {{"--frames", "3", "--video", "v.webm"}, "png", "webm", 0},
      {{"--frames", "3", "--video", "v.mov", "--out-dir", "d", "--first-frame", "2"}, "png", "mov", 2},
      {{"--frames", "3", "--video", "-", "--out-dir", "d", "--first-frame", "3"}, "png", "mp4", 3},
      {{"--frames", "3", "--out-dir", "d", "--first-frame", "02"}, "png", "mp4", 2},
  };
  for (const Case& c : cases) {
    const ParseOutcome out = parse(c.args);
    ASSERT_TRUE(out.options) << out.text;
    EXPECT_EQ(out.options->mode, Mode::animation);
    EXPECT_STREQ(out.options->frame_format->name, c.format);
    EXPECT_STREQ(out.options->video_container->name, c.container);
    EXPECT_EQ(out.options->first_frame, c.first_frame);
  }
}

// Every mistake is one line on standard error, naming what is wrong, with
// exit status 2.
TEST(RenderOptions, MistakesAreOneLineWithStatusTwo) {
  for (const UsageMistake& c : usage_mistakes()) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    const ParseOutcome out = parse(c.args);
    EXPECT_FALSE(out.options) << joined;
    EXPECT_TRUE(out.text_is_error) << joined;
    EXPECT_EQ(out.exit_code, 2) << joined;
    // rfind(prefix, 0) == 0 is a prefix test: the message starts with the program name and ": ".
    EXPECT_EQ(out.text.rfind("velmora-render: ", 0), 0u) << joined << "-> " << out.text;
    // No newline at all, not even a trailing one.
    EXPECT_EQ(out.text.find('\n'), std::string::npos) << joined << "-> " << out.text;
    // Each mistake's message must contain the text its entry names.
    EXPECT_NE(out.text.find(c.mentions), std::string::npos) << joined << "-> " << out.text;
    // The tool's own words, not the parser's.
    for (const char* theirs : {"Could not convert", "Failed parsing", "Value ", " excludes ", " requires "}) {
      EXPECT_EQ(out.text.find(theirs), std::string::npos) << joined << "-> " << out.text;
    }
  }
}

// Help and version are outcomes without options, not errors, with status 0.
TEST(RenderOptions, HelpAndVersionGoToStandardOutput) {
  const ParseOutcome help = parse({"--help"});
  EXPECT_FALSE(help.options);
  EXPECT_FALSE(help.text_is_error);
  EXPECT_EQ(help.exit_code, 0);
  // The defaults that a user cannot guess are spelt out, every option is
  // named, and every format and container that the tool writes.
  for (const char* needle : {"--frames", "--bench", "--kernel", "velmora.png", "0.5/F", "frame_0000.png", "-o, --out",
                             "-h, --help", "-V, --version", "--first-frame", "--format", "--quality", "--out-dir",
                             "--video", "--rate", "--seconds", "--json", "--compare", "--scene", "--dump-scene",
                             "--size", "--threads", "--verify", "--initial", "--clock", "--raw", "examples"}) {
    EXPECT_NE(help.text.find(needle), std::string::npos) << needle;
  }
  // The first extension of each frame format and video container must appear in the help text.
  for (const FrameFormat& f : frame_formats()) EXPECT_NE(help.text.find(f.extensions[0]), std::string::npos);
  for (const VideoContainer& c : video_containers()) EXPECT_NE(help.text.find(c.extensions[0]), std::string::npos);
  // Scannable: no parser's "Excludes:" lists, and no line past 100 columns.
  EXPECT_EQ(help.text.find("Excludes"), std::string::npos);
  std::istringstream lines(help.text);
  // Each line is checked against 100 columns, the last one included.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
  EXPECT_EQ(parse({"-h"}).text, help.text);
  // VELMORA_VERSION is a macro that must be defined when this test is built.
  EXPECT_EQ(parse({"-V"}).text, std::string("velmora-render ") + VELMORA_VERSION);

  // The CUDA build's name leads its messages and its version.
  EXPECT_EQ(parse_render_options({"--bogus"}, "velmora-render-cuda").text.rfind("velmora-render-cuda: ", 0), 0u);
  EXPECT_EQ(parse_render_options({"--version"}, "velmora-render-cuda").text,
            std::string("velmora-render-cuda ") + VELMORA_VERSION);

  const ParseOutcome version = parse({"--version"});
  EXPECT_FALSE(version.options);
  EXPECT_FALSE(version.text_is_error);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.text, std::string("velmora-render ") + VELMORA_VERSION);
}

}  // namespace
}  // namespace render_tool
