// The command lines velmora-render refuses as mistakes of usage, each with
// a part of the one line it prints.  The parser's tests and the whole
// program's run every case: the parser answers with that line and status
// 2; the program prints it on standard error, exits with 2 and leaves
// nothing behind.  Paths are relative, to the folder the program runs in.
#pragma once

#include <string>
#include <vector>

namespace render_tool {

// Pairs one refused command line with text that its printed line must contain. The table below
// builds each case from two brace lists, arguments first and text second. Leading zeros are read
// as decimal: {"--frames", "0000000000000000000000002", "--out-dir", "d", "--threads", "0x2"}
// expects only the --threads mistake, so a long run of zeros before 2 passes as 2. "000" and
// "-010" fail on range, not as octal.
struct UsageMistake {
  // The arguments in the order the program receives them; no case starts with a program name, and
  // no case has an empty list. An entry may be the empty string, as in {"--out-dir", ""}, which is
  // how the empty-name mistakes are reached. Many lists carry extra options such as "--out-dir",
  // "d" so that the one value under test is the only mistake left. For example, {"--frames", "-3",
  // "--out-dir", "d"} checks the range of -3 and not a missing output.
  std::vector<std::string> args;
  // A fragment, not the whole line, so each case pins down only what matters to it. {"--verfy"}
  // expects just "(did you mean --verify?)" and leaves the 'unknown option' wording free. The
  // first .gif picture case spells out the full line, with the extensions the tool writes.
  // Fragments such as "--compare", "--size" or "--samples" name only the option, so any line
  // containing that text passes.
  std::string mentions;
};

// Returns the same table on every call: the vector is a function-local static, built once on first
// use, and the language makes that initialization thread-safe. Because the function is inline in a
// header, every file that includes it shares that one object. Callers get a const reference valid
// until the program exits, so they may iterate it or keep references to cases but cannot change
// one.
inline const std::vector<UsageMistake>& usage_mistakes() {
  // Frames count from 0, so with --frames 3 the last is 2 and --first-frame 3 is past it. Sizes
  // must split into 8 x 8 blocks: 640x479 fails because 479 = 59 x 8 + 7, and 100x100 because 100
  // = 12 x 8 + 4. Single precision tops out near 3.4e38, so 1e300 and -4e38 become infinite. Its
  // smallest normal is near 1.2e-38 and its smallest subnormal near 1.4e-45, so 1e-40 and 1e-44
  // are subnormal and 1e-320 becomes 0.
  static const std::vector<UsageMistake> cases = {
      // The parser's own mistakes, in the tool's words: an unknown option
      // with the known one nearest to it, a stray argument, a value left
      // out, an option given twice.
      {{"--bogus"}, "unknown option '--bogus' (see --help)"},
      {{"--frame", "10"}, "unknown option '--frame' (did you mean --frames?)"},
      {{"--frame=10"}, "unknown option '--frame' (did you mean --frames?)"},
      {{"--verfy"}, "(did you mean --verify?)"},
      {{"--out-di", "d", "--frames", "2"}, "(did you mean --out-dir?)"},
      {{"--seconds", "1", "--bnech"}, "(did you mean --bench?)"},
      {{"-x"}, "unknown option '-x' (see --help)"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--initial", "extra", "more"}, "unexpected argument 'extra'"},
      {{"--clock"}, "--clock needs a value (T)"},
      {{"--out"}, "--out needs a value (FILE)"},
      {{"-o"}, "--out needs a value (FILE)"},
      {{"--frames", "--out-dir", "d"}, "--frames needs a value (N)"},
      {{"--out", "a.png", "--out", "b.png"}, "--out is given twice; give it once"},
      {{"-o", "a.png", "--out", "b.png"}, "--out is given twice; give it once"},
      {{"--clock", "1", "--clock", "2"}, "--clock is given twice"},
      {{"--bench", "--json", "--json"}, "--json is given twice"},
      {{"--frames", "2", "--frames", "3", "--out-dir", "d"}, "--frames is given twice"},
      {{"--clock", "abc"}, "'abc' is not a number"},
      {{"--clock", "1.5x"}, "'1.5x' is not a number"},
      {{"--clock", "nan"}, "'nan' is not a finite number"},
      {{"--clock", "inf"}, "'inf' is not a finite number"},
      {{"--frames", "-3", "--out-dir", "d"}, "'-3' is out of range"},
      {{"--frames", "0", "--out-dir", "d"}, "'0' is out of range"},
      {{"--frames", "99999999999", "--out-dir", "d"}, "'99999999999' is out of range"},
      {{"--frames", "2.5", "--out-dir", "d"}, "'2.5' is not a whole number"},
      // Other bases are refused, not read as octal, hexadecimal or binary.
      {{"--frames", "0x10", "--out-dir", "d"}, "'0x10' is not a whole number in decimal"},
      {{"--frames", "0b11", "--out-dir", "d"}, "'0b11' is not a whole number in decimal"},
      {{"--frames", "0o17", "--out-dir", "d"}, "'0o17' is not a whole number in decimal"},
      {{"--frames", "000", "--out-dir", "d"}, "'000' is out of range"},
      {{"--frames", "-010", "--out-dir", "d"}, "'-010' is out of range"},
      {{"--frames", "0000000000000000000000002", "--out-dir", "d", "--threads", "0x2"},
       "'0x2' is not a whole number in decimal"},
      {{"--threads", "1e3"}, "'1e3' is not a whole number in decimal"},
      {{"--clock", "0x10"}, "'0x10' is not a number in decimal"},
      {{"--bench", "--seconds", "0x1p3"}, "'0x1p3' is not a number in decimal"},
      {{"--size", "0x10x8"}, "'0x10x8' is not a size"},
      {{"--frames", "3"}, "--frames needs --out-dir or --video"},
      {{"--out-dir", "d"}, "--out-dir needs --frames"},
      {{"--video", "v.mp4"}, "--video needs --frames"},
      {{"--frames", "2", "--out-dir", "d", "--out", "x.png"}, "--out cannot be used with --"},
      {{"--frames", "2", "--out-dir", "d", "--json"}, "--json needs --bench"},
      {{"--frames", "2", "--out-dir", "d", "--rate", "0"}, "'0' is out of range"},
      {{"--frames", "2", "--out-dir", ""}, "--out-dir: the name is empty"},
      {{"--frames", "2", "--out-dir", "d", "--video", ""}, "--video: the name is empty"},
      {{"--initial", "--clock", "1"}, "--initial cannot be used with --clock"},
      {{"--verify", "--out", "x.png"}, "--out cannot be used with --verify"},
      {{"--verify", "--raw", "-"}, "cannot be used with --verify"},
      {{"--verify", "--bench"}, "--verify cannot be used with --bench"},
      {{"--bench", "--out", "x.png"}, "--out cannot be used with --bench"},
      {{"--bench", "--frames", "2", "--out-dir", "d"}, "--frames cannot be used with --bench"},
      {{"--bench", "--seconds", "-1"}, "'-1' is out of range"},
      {{"--bench", "--compare", "--kernel", "simd"}, "--compare cannot be used with --kernel"},
      {{"--json"}, "--json needs --bench"},
      {{"--seconds", "1"}, "--seconds needs --bench"},
      {{"--rate", "30"}, "--rate needs --frames or --bench"},
      {{"--kernel", "avx"}, "'avx' is not a kernel"},
      {{"--threads", "0"}, "'0' is out of range"},
      {{"--threads", "two"}, "'two' is not a whole number"},
      {{"--out", ""}, "--out: the name is empty"},
      // Pictures: an extension no format has is refused, whatever its case,
      // unless --format names the format; --quality is JPEG's alone.
      {{"--out", "x.gif"}, "--out 'x.gif': cannot write a '.gif' file; it writes .png, .ppm, .jpg (.jpeg), .raw"},
      {{"-o", "x.GIF"}, "cannot write a '.GIF' file"},
      {{"--out", "x.bmp"}, "cannot write a '.bmp' file"},
      {{"--out", "x.tiff"}, "cannot write a '.tiff' file"},
      {{"--out", "x.webp"}, "cannot write a '.webp' file"},
      {{"--out", "x.png.part"}, "cannot write a '.part' file"},
      {{"--out", "x."}, "cannot write a '.' file"},
      {{"--out", "dir.png/x.txt"}, "cannot write a '.txt' file"},
      {{"--format", "gif"}, "--format: 'gif' is not a format (png, ppm, jpg, raw)"},
      {{"--format", "ppm", "--raw", "r.raw"}, "--raw is always raw"},
      {{"--quality", "80"}, "--quality is for JPEG pictures only"},
      {{"--quality", "80", "-o", "x.png"}, "--quality is for JPEG pictures only"},
      {{"--quality", "0", "-o", "x.jpg"}, "'0' is out of range (must be from 1 to 100)"},
      {{"--quality", "101", "--format", "jpg"}, "'101' is out of range"},
      {{"--bench", "--format", "ppm"}, "--format cannot be used with --bench"},
      {{"--verify", "--quality", "50"}, "--verify cannot be used with --quality"},
      // Videos: an extension no container has is refused, and so are frames
      // the encoder cannot read.
      {{"--frames", "2", "--video", "v.avi"}, "--video 'v.avi': cannot write a '.avi' video; it writes .mp4, .m4v, .mov, .mkv, .webm"},
      {{"--frames", "2", "--video", "v.gif"}, "cannot write a '.gif' video"},
      {{"--frames", "2", "--video", "v.flv"}, "cannot write a '.flv' video"},
      {{"--frames", "2", "--video", "v.ogv"}, "cannot write a '.ogv' video"},
      {{"--frames", "2", "--video", "v.mp4.tmp"}, "cannot write a '.tmp' video"},
      {{"--frames", "2", "--out-dir", "d", "--format", "raw", "--video", "v.mp4"},
       "--video needs frames of png, ppm or jpg, not raw"},
      // Going on from a frame: within the animation, from its folder.
      {{"--first-frame", "2"}, "--first-frame needs --frames"},
      {{"--frames", "3", "--first-frame", "3", "--out-dir", "d"}, "--first-frame 3 is past the last frame, 2"},
      {{"--frames", "3", "--first-frame", "4", "--out-dir", "d", "--video", "v.mp4"}, "--first-frame 4 is past"},
      {{"--frames", "3", "--first-frame", "1", "--video", "v.mp4"}, "--first-frame needs --out-dir"},
      {{"--frames", "3", "--first-frame", "-1", "--out-dir", "d"}, "'-1' is out of range"},
      {{"--bench", "--frames", "3", "--first-frame", "1", "--out-dir", "d"}, "cannot be used with --bench"},
      // Values that are fine doubles but not fine single-precision numbers,
      // which is what the kernel and the animation clock compute in.
      {{"--clock", "1e300"}, "'1e300' is too large: it becomes infinite in single precision"},
      {{"--clock", "-4e38"}, "'-4e38' is too large"},
      {{"--clock", "1e-320"}, "'1e-320' is too small: it becomes 0 in single precision"},
      {{"--clock", "1e-40"}, "'1e-40' is too small: it is subnormal in single precision"},
      {{"--frames", "2", "--out-dir", "d", "--rate", "1e-300"}, "'1e-300' is too small: it becomes 0"},
      {{"--frames", "2", "--out-dir", "d", "--rate", "1e300"}, "'1e300' is too large"},
      {{"--frames", "2", "--out-dir", "d", "--rate", "1e-30"}, "'1e-30' is out of range (must be from 0.001"},
      {{"--bench", "--rate", "1e-44"}, "'1e-44' is too small: it is subnormal"},
      {{"--bench", "--seconds", "1e-320"}, "'1e-320' is too small: it becomes 0"},
      {{"--bench", "--seconds", "0"}, "'0' is out of range"},
      {{"--bench", "--compare", "--threads", "2"}, "--compare"},
      {{"--compare"}, "--compare needs --bench"},
      {{"--size", "100x100"}, "'100x100' is not made of whole 8 x 8 blocks"},
      {{"--size", "640x479"}, "'640x479' is not made of whole 8 x 8 blocks"},
      {{"--size", "0x480"}, "'0x480' is out of range"},
      {{"--size", "16384x8"}, "'16384x8' is out of range"},
      {{"--size", "640"}, "'640' is not a size WIDTHxHEIGHT"},
      {{"--size", "640*480"}, "'640*480' is not a size WIDTHxHEIGHT"},
      {{"--size", "-8x8"}, "--size"},
      {{"--size", "320x240,640x480"}, "several sizes only with --bench"},
      {{"--bench", "--compare", "--size", "64x48,128x96"}, "several sizes only with --bench"},
      {{"--bench", "--size", "64x48,64x47"}, "'64x47' is not made of whole 8 x 8 blocks"},
      {{"--frames", "2", "--out-dir", "anim", "--size", "8x8", "--size", "16x16"}, "several sizes"},
      {{"--samples", "0"}, "'0' is out of range (must be from 1 to 4)"},
      {{"--samples", "5"}, "'5' is out of range (must be from 1 to 4)"},
      {{"--bench", "--samples", "-2"}, "'-2' is out of range"},
      {{"--samples", "2.5"}, "'2.5' is not a whole number"},
      {{"--samples", "0x2"}, "'0x2' is not a whole number in decimal"},
      {{"--samples"}, "--samples"},
      {{"--dump-scene", "s.json", "--samples", "2"}, "--dump-scene cannot be used with --samples"},
  };
  // Hands back the static itself, never a copy, so repeated calls cost nothing after the first.
  // Element addresses stay the same between calls.
  return cases;
}

}  // namespace render_tool
