#include "tools/render/scene_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <optional>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>
#include <vector>

#include "outputs/quoting.h"
#include "outputs/standard_streams.h"
#include "outputs/unique_fd.h"

namespace render_tool {
namespace {

using Json = nlohmann::json;
// Written scenes keep their fields in the order a reader expects.
using OrderedJson = nlohmann::ordered_json;

// Places are filed for the first kPlacedItems elements of an array and
// members of an object, and what is in them.  No message names a later
// one: an array is refused for its length before its elements are read,
// and among the first members of an object more than its fields' number,
// one is unknown (or the object holds them all), so the first unknown one
// is always filed.
constexpr std::size_t kPlacedItems = 64;

// The deepest nesting of arrays and objects read: a scene needs 5
// ($.spheres[0].motion.base[0]).  Each level's path is kept while it is
// read, so a limit keeps a file of brackets from costing time and memory
// that grow with the square of its depth.
constexpr std::size_t kDeepestNesting = 16;

// The most of a key or a written number that a message quotes.
constexpr std::size_t kLongestQuote = 32;

// `text` cut to at most `limit` bytes, at a character's start, with "..."
// where it was cut.
std::string shortened(const std::string& text, std::size_t limit = kLongestQuote) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

// A key as a JSON path shows it: .radius when it reads as a name, else
// ["..."] with quotes, backslashes and control characters escaped as JSON
// escapes them (so that no byte of it can end or cut the message line), and
// cut short when long.
std::string shown_key(const std::string& key) {
  const bool plain = !key.empty() && key.size() <= kLongestQuote &&
                     std::all_of(key.begin(), key.end(),
                                 [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }) &&
                     !std::isdigit(static_cast<unsigned char>(key[0]));
  if (plain) return "." + key;
  std::string escaped;
  for (const char c : shortened(key)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return "[\"" + escaped + "\"]";
}

// Where a value stands in the document: as messages show it (a JSON path,
// $.spheres[2].radius) and as the places are filed (a JSON pointer,
// /spheres/2/radius, in which no two keys can look alike).
struct Location {
  std::string shown = "$";
  std::string pointer;
};

std::string pointer_token(const std::string& key) {
  std::string token;
  for (const char c : key) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token += c;
    }
  }
  return token;
}

Location member(const Location& parent, const std::string& key) {
  return {parent.shown + shown_key(key), parent.pointer + "/" + pointer_token(key)};
}
Location element(const Location& parent, std::size_t index) {
  return {parent.shown + "[" + std::to_string(index) + "]", parent.pointer + "/" + std::to_string(index)};
}

// What the parser reported of each value: where it begins (a byte offset),
// where its key begins for an object's member, and a number's text as
// written.
struct Place {
  std::size_t value = 0;
  std::size_t key = 0;
  std::string number;
};

// "LINE:COLUMN" of the byte at `offset` (both counted from 1, the column in
// bytes, as the parser counts them).
std::string line_and_column(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
  const std::size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t column =
      line_start == std::string::npos || line_start >= offset ? offset + 1 : offset - line_start;
  return std::to_string(line) + ":" + std::to_string(column);
}

// A file's name as scene messages begin with it, quoted when a shell would
// read it otherwise.
std::string shown_name(const std::string& path) { return outputs::quoted_if_needed(path); }

// The bytes of the text, one at a time, as the parser reads them; each step
// leaves in `read` how far the parser has read.  The parser reads one
// character past a number to see where it ends, and no further past
// anything else.
class ReadingPosition {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ReadingPosition(const char* at, const char** read) : at_(at), read_(read) {}
  reference operator*() const { return *at_; }
  ReadingPosition& operator++() {
    *read_ = ++at_;
    return *this;
  }
  ReadingPosition operator++(int) {
    ReadingPosition before = *this;
    ++*this;
    return before;
  }
  bool operator==(const ReadingPosition& other) const { return at_ == other.at_; }
  bool operator!=(const ReadingPosition& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** read_;
};

// Builds the document from the parser's events, filing the place of every
// value and key as it goes, and stops at the first fault: a syntax error, a
// number out of range, or a key given twice in one object.
class PlacedDocumentBuilder final : public nlohmann::json_sax<Json> {
 public:
  PlacedDocumentBuilder(const std::string& text, const std::string& name, const char* const& read)
      : text_(text), name_(name), read_(read) {
    // The parser skips a UTF-8 byte-order mark at the start.
    if (text_.starts_with("\xEF\xBB\xBF")) scan_from_ = 3;
  }

  Json document;
  std::unordered_map<std::string, Place> places;  // by JSON pointer
  std::optional<std::string> fault;     // the one-line message

  bool null() override { return add(Json(nullptr)) != nullptr; }
  bool boolean(bool value) override { return add(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return add_number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add_number(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add_number(Json(value)); }
  bool string(string_t& value) override { return add(Json(std::move(value))) != nullptr; }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    Open& object = open_.back();
    const std::size_t at = next_token();
    const Location location = member(object.location, key);
    if (object.value->contains(key)) {
      const auto first = places.find(location.pointer);
      fault = name_ + ":" + line_and_column(text_, at) + ": " + location.shown + ": is given twice" +
              (first == places.end() ? std::string() : "; the first is at " + line_and_column(text_, first->second.key));
      return false;
    }
    object.key = key;
    object.key_filed = object.filed && object.value->size() < kPlacedItems;
    if (object.key_filed) places[location.pointer].key = at;
    scan_from_ = read_offset();
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token, const Json::exception& error) override {
    if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&error)) {
      // The parser's place: the byte it stopped at, counted from 1.
      const std::size_t at = syntax->byte == 0 ? 0 : syntax->byte - 1;
      fault = name_ + ":" + line_and_column(text_, at) + ": syntax error: " + syntax_detail(error.what());
    } else {
      // A number beyond double precision: the parser stops just past it.
      const std::size_t at = position >= last_token.size() ? position - last_token.size() : 0;
      fault = name_ + ":" + line_and_column(text_, at) + ": the number " + shortened(last_token) +
              " is out of range, even for double precision";
    }
    return false;
  }

 private:
  struct Open {
    Json* value;
    Location location;
    bool filed;             // whether the places in it are filed
    std::string key;        // an object's member to come
    bool key_filed = false;  // and whether its place is filed
  };

  std::size_t read_offset() const { return static_cast<std::size_t>(read_ - text_.data()); }

  // Where the token the parser has just reported begins: the first byte
  // after the previous token that is neither blank nor a separator.
  std::size_t next_token() const {
    std::size_t at = scan_from_;
    while (at < text_.size() && std::strchr(" \t\r\n,:", text_[at]) != nullptr && text_[at] != '\0') ++at;
    return at;
  }

  // Puts `value` in the document and files its place (in last_location_
  // and last_filed_; a value whose place is not filed has no location
  // unless it is an array or an object).
  Json* add(Json value, bool container = false) {
    const std::size_t at = next_token();
    Json* added = nullptr;
    last_filed_ = true;
    if (open_.empty()) {
      last_location_ = Location{};
      document = std::move(value);
      added = &document;
    } else if (Open& parent = open_.back(); parent.value->is_array()) {
      const std::size_t index = parent.value->size();
      last_filed_ = parent.filed && index < kPlacedItems;
      if (last_filed_ || container) last_location_ = element(parent.location, index);
      parent.value->push_back(std::move(value));
      added = &parent.value->back();
    } else {
      last_filed_ = parent.key_filed;
      if (last_filed_ || container) last_location_ = member(parent.location, parent.key);
      added = &(*parent.value)[parent.key];
      *added = std::move(value);
    }
    if (last_filed_) places[last_location_.pointer].value = at;
    scan_from_ = read_offset();
    return added;
  }

  bool add_number(Json value) {
    add(std::move(value));
    // The parser has read one byte past the number, unless the text ends
    // with it.
    std::size_t end = read_offset();
    if (end > 0 && !std::isdigit(static_cast<unsigned char>(text_[end - 1]))) --end;
    if (last_filed_) {
      Place& place = places[last_location_.pointer];
      place.number = text_.substr(place.value, end > place.value ? end - place.value : 0);
    }
    scan_from_ = end;
    return true;
  }

  bool open(Json container) {
    if (open_.size() >= kDeepestNesting) {
      fault = name_ + ":" + line_and_column(text_, next_token()) + ": nested deeper than a scene ever is (more than " +
              std::to_string(kDeepestNesting) + " arrays and objects inside one another)";
      return false;
    }
    Json* added = add(std::move(container), true);
    open_.push_back({added, last_location_, last_filed_, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    scan_from_ = read_offset();
    return true;
  }

  // The parser's account of the fault, without its prefix and position, and
  // with the text it last read cut short; text after the document is said
  // to be that.
  static std::string syntax_detail(const std::string& what) {
    const std::size_t column = what.find("column ");
    const std::size_t colon = column == std::string::npos ? what.find(": ") : what.find(": ", column);
    std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    if (detail.ends_with("; expected end of input")) return "text after the end of the document";
    if (detail.starts_with("syntax error ")) detail.erase(0, std::string("syntax error ").size());
    const std::string last_read = "last read: '";
    if (const std::size_t from = detail.find(last_read); from != std::string::npos) {
      const std::size_t start = from + last_read.size();
      const std::size_t end = detail.rfind('\'');
      if (end != std::string::npos && end >= start) {
        detail = detail.substr(0, start) + shortened(detail.substr(start, end - start)) + detail.substr(end);
      }
    }
    return detail;
  }

  const std::string& text_;
  const std::string& name_;
  const char* const& read_;
  std::size_t scan_from_ = 0;
  std::vector<Open> open_;
  Location last_location_;
  bool last_filed_ = true;
};

// Reads the values of one file, each error naming the file, the place of
// the value and its JSON path.
class SceneReader {
 public:
  SceneReader(const std::string& name, const std::string& text, const std::unordered_map<std::string, Place>& places)
      : name_(name), text_(text), places_(places) {}

  // A fault of the value at `at`; a value that is not there (a missing
  // field) is placed at the object that lacks it.
  [[noreturn]] void fail(const Location& at, const std::string& what) const {
    std::string pointer = at.pointer;
    auto place = places_.find(pointer);
    while (place == places_.end() && !pointer.empty()) {
      pointer.resize(pointer.rfind('/'));
      place = places_.find(pointer);
    }
    throw_at(place == places_.end() ? 0 : place->second.value, at, what);
  }

  // A fault of the key of the member at `at`.
  [[noreturn]] void fail_at_key(const Location& at, const std::string& what) const {
    const auto place = places_.find(at.pointer);
    throw_at(place == places_.end() ? 0 : place->second.key, at, what);
  }

  // The number at `at` as written, cut short.
  std::string written(const Location& at) const {
    const auto place = places_.find(at.pointer);
    return place == places_.end() ? std::string("?") : shortened(place->second.number);
  }

  // An object holding every one of `required`, any of `optional`, and
  // nothing else.  A field that is not known is named first, since a
  // misspelled field is also a missing one.
  void expect_object(const Json& value, const Location& at, std::initializer_list<const char*> required,
                     std::initializer_list<const char*> optional = {}) const {
    if (!value.is_object()) fail(at, "must be an object, not " + type_text(value));
    std::vector<std::string> fields(required.begin(), required.end());
    fields.insert(fields.end(), optional.begin(), optional.end());
    // The first unknown one in the file.
    std::optional<std::string> unknown;
    std::size_t unknown_at = std::numeric_limits<std::size_t>::max();
    for (const auto& item : value.items()) {
      if (std::find(fields.begin(), fields.end(), item.key()) != fields.end()) continue;
      const auto place = places_.find(member(at, item.key()).pointer);
      const std::size_t key_at = place == places_.end() ? std::numeric_limits<std::size_t>::max() : place->second.key;
      if (!unknown || key_at < unknown_at) unknown = item.key(), unknown_at = key_at;
    }
    if (unknown) fail_at_key(member(at, *unknown), "is not a field of " + what_at(at) + unknown_field_hint(*unknown, fields));
    for (const char* key : required) {
      if (!value.contains(key)) fail(member(at, key), "is missing");
    }
  }

  // A number usable in single precision: finite there, and with a finite
  // square (the trace squares distances, the radius among them).
  float number(const Json& value, const Location& at) const {
    if (!value.is_number()) fail(at, "must be a number, not " + type_text(value));
    const double d = value.get<double>();
    const float f = static_cast<float>(d);
    if (!std::isfinite(f)) fail(at, "is too large for single precision (" + written(at) + ")");
    if (!std::isfinite(f * f)) fail(at, "is too large: its square overflows single precision (" + written(at) + ")");
    return f;
  }

  // An array of exactly `count` numbers.
  void numbers(const Json& value, const Location& at, float* out, std::size_t count) const {
    if (!value.is_array() || value.size() != count) {
      fail(at, "must be an array of " + std::to_string(count) + " numbers, not " + type_text(value));
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = number(value[i], element(at, i));
  }

  Vec4 point(const Json& value, const Location& at) const {
    float xyz[3];
    numbers(value, at, xyz, 3);
    return Vec4(xyz[0], xyz[1], xyz[2], 1.0f);
  }

  // A non-empty array of at most `capacity` elements.
  void array_within(const Json& value, const Location& at, int capacity, const char* what) const {
    if (!value.is_array()) fail(at, "must be an array, not " + type_text(value));
    if (value.empty()) fail(at, std::string("is empty: a scene needs at least one ") + what);
    if (value.size() > static_cast<std::size_t>(capacity)) {
      fail(at, "holds " + std::to_string(value.size()) + " " + what + "s, more than the " +
                   std::to_string(capacity) + " the renderer's store has room for");
    }
  }

 private:
  [[noreturn]] void throw_at(std::size_t offset, const Location& at, const std::string& what) const {
    throw SceneFileError(name_ + ":" + line_and_column(text_, offset) + ": " + at.shown + ": " + what);
  }

  static std::string type_text(const Json& value) {
    if (value.is_array()) return "an array of " + std::to_string(value.size());
    if (value.is_object()) return "an object";
    if (value.is_string()) return "a string";
    if (value.is_boolean()) return "a boolean";
    if (value.is_null()) return "null";
    return "a number";
  }

  static std::string what_at(const Location& at) {
    if (at.pointer.empty()) return "the scene";
    if (at.pointer == "/light") return "the light";
    if (at.pointer == "/camera") return "the camera";
    if (at.pointer.ends_with("/motion")) return "a motion";
    if (at.pointer.starts_with("/spheres/")) return "a sphere";
    if (at.pointer.starts_with("/materials/")) return "a material";
    return "this object";
  }

  // Edits (an insertion, a deletion, a change or two neighbours swapped)
  // that turn `a` into `b`.
  static std::size_t edits_between(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
    return d[a.size()][b.size()];
  }

  // The known field nearest to `key`, when it is near enough to be what was
  // meant; otherwise the list of the known fields.
  static std::string unknown_field_hint(const std::string& key, const std::vector<std::string>& fields) {
    const std::string compared = key.substr(0, 4 * kLongestQuote);
    const std::string* nearest = nullptr;
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (const std::string& field : fields) {
      const std::size_t edits = edits_between(compared, field);
      if (edits < fewest) fewest = edits, nearest = &field;
    }
    if (nearest != nullptr && fewest <= 2 && 2 * fewest < std::max(compared.size(), nearest->size())) {
      return "; did you mean \"" + *nearest + "\"?";
    }
    std::string list;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == fields.size() ? " and " : ", ") + fields[i];
    }
    return "; its fields are " + list;
  }

  std::string name_;
  const std::string& text_;
  const std::unordered_map<std::string, Place>& places_;
};

Material material_of(const SceneReader& reader, const Json& value, const Location& at) {
  reader.expect_object(value, at,
                       {"color", "ambient", "diffuse", "specular", "shininess", "reflection", "transparency",
                        "refraction_index"});
  Material m;
  float color[4];
  reader.numbers(value["color"], member(at, "color"), color, 4);
  m.color = Vec4(color[0], color[1], color[2], color[3]);
  m.ambient = reader.number(value["ambient"], member(at, "ambient"));
  m.diffuse = reader.number(value["diffuse"], member(at, "diffuse"));
  m.specular = reader.number(value["specular"], member(at, "specular"));
  m.shininess = reader.number(value["shininess"], member(at, "shininess"));
  m.reflection = reader.number(value["reflection"], member(at, "reflection"));
  m.transparency = reader.number(value["transparency"], member(at, "transparency"));
  m.refraction_index = reader.number(value["refraction_index"], member(at, "refraction_index"));
  return m;
}

// Whether a written number has a digit other than 0 before its exponent:
// one that is not zero, though it may have become zero on the way.
bool names_a_nonzero(const std::string& written) {
  for (const char c : written) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// A radius the trace can use: positive, with a square that is positive in
// single precision (the trace reads only the square).
float radius_of(const SceneReader& reader, const Json& value, const Location& at) {
  const float radius = reader.number(value, at);
  const std::string written = reader.written(at);
  const double given = value.get<double>();
  if (radius == 0.0f && !std::signbit(given) && names_a_nonzero(written)) {
    reader.fail(at, "must be positive, but " + written + " rounds to 0 in " +
                        (given == 0.0 ? "double precision already" : "single precision"));
  }
  if (!(radius > 0.0f)) reader.fail(at, "must be positive, not " + written);
  if (radius * radius == 0.0f) {
    reader.fail(at, "is too small: its square, which the trace uses, rounds to 0 in single precision (" + written +
                        ")");
  }
  return radius;
}

// An index into the scene's `materials` materials, written as a whole number.
std::uint8_t material_index(const SceneReader& reader, const Json& value, const Location& at, std::size_t materials) {
  const std::string range = "the scene has materials 0 to " + std::to_string(materials - 1);
  if (!value.is_number()) reader.fail(at, "must be a whole number, the index of a material (" + range + ")");
  const std::string written = reader.written(at);
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
      reader.fail(at, "write the material as a whole number such as " + std::to_string(static_cast<long long>(d)) +
                          ", not " + written);
    }
    if (d == std::floor(d)) reader.fail(at, "names material " + written + ", but " + range);
    reader.fail(at, "must be a whole number, the index of a material, not " + written + " (" + range + ")");
  }
  // -0 is material 0, as it is in any arithmetic.
  const bool within = value.is_number_unsigned() ? value.get<std::uint64_t>() < materials
                                                 : value.get<std::int64_t>() >= 0 &&
                                                       static_cast<std::uint64_t>(value.get<std::int64_t>()) < materials;
  if (!within) reader.fail(at, "names material " + written + ", but " + range);
  return static_cast<std::uint8_t>(value.get<std::int64_t>());
}

Sphere sphere_of(const SceneReader& reader, const Json& value, const Location& at, std::size_t materials,
                 std::optional<SphereMotion>& motion) {
  reader.expect_object(value, at, {"center", "radius", "material"}, {"motion"});
  Sphere s;
  s.center = reader.point(value["center"], member(at, "center"));
  s.radius = radius_of(reader, value["radius"], member(at, "radius"));
  s.radius_sq = s.radius * s.radius;
  s.material = material_index(reader, value["material"], member(at, "material"), materials);
  if (value.contains("motion")) {
    const Json& m = value["motion"];
    const Location motion_at = member(at, "motion");
    reader.expect_object(m, motion_at, {"base", "sin", "cos"});
    motion = SphereMotion{reader.point(m["base"], member(motion_at, "base")),
                          reader.point(m["sin"], member(motion_at, "sin")),
                          reader.point(m["cos"], member(motion_at, "cos"))};
  }
  return s;
}

// Whether every coordinate of `point` is finite in single precision, with
// a finite square.
bool usable_point(const Vec4& point) {
  for (const float c : {point.x, point.y, point.z}) {
    if (!std::isfinite(c) || !std::isfinite(c * c)) return false;
  }
  return true;
}

// The camera at $.camera, checked as the trace will use it: a way to look
// and a way up, and a scene whose every point stays usable once carried
// into the camera's frame.
SceneCamera camera_of(const SceneReader& reader, const Json& value, std::span<const Sphere> spheres,
                      const PointLight& light) {
  const Location at = member(Location{}, "camera");
  reader.expect_object(value, at, {"position", "look_at", "up"});
  const SceneCamera camera{reader.point(value["position"], member(at, "position")),
                           reader.point(value["look_at"], member(at, "look_at")),
                           reader.point(value["up"], member(at, "up"))};
  switch (camera_fault(camera)) {
    case CameraFault::none:
      break;
    case CameraFault::look_at_is_position:
      reader.fail(member(at, "look_at"), "is the camera's position, so the camera looks nowhere");
    case CameraFault::up_is_zero:
      reader.fail(member(at, "up"), "is zero, so it says no way up");
    case CameraFault::up_along_view:
      reader.fail(member(at, "up"), "lies along the view from position to look_at, so it says no way up");
  }
  for (std::size_t i = 0; i < spheres.size(); ++i) {
    if (!usable_point(seen_from_camera(camera, spheres[i].center))) {
      reader.fail(member(at, "position"), "is too far from sphere " + std::to_string(i) +
                                              ": seen from there, a coordinate or its square overflows single precision");
    }
  }
  if (!usable_point(seen_from_camera(camera, light.position))) {
    reader.fail(member(at, "position"),
                "is too far from the light: seen from there, a coordinate or its square overflows single precision");
  }
  return camera;
}

// A number that reads back as `value` exactly and is written as briefly as
// a float allows: the double nearest the shortest decimal of the float,
// unless that decimal would round to another float by way of the double.
double written_number(float value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  *end = '\0';
  const double brief = std::strtod(text, nullptr);
  return static_cast<float>(brief) == value && std::signbit(brief) == std::signbit(value)
             ? brief
             : static_cast<double>(value);
}

OrderedJson point_json(const Vec4& v) {
  return OrderedJson::array({written_number(v.x), written_number(v.y), written_number(v.z)});
}

// What `fd` holds; `name` is what messages call it.
std::string read_all(int fd, const std::string& name) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw SceneFileError(name + ": cannot read: " + std::strerror(errno));
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxSceneFileBytes) {
      throw SceneFileError(name + ": too large for a scene file (more than " +
                           std::to_string(kMaxSceneFileBytes) + " bytes, the limit, 1 MiB)");
    }
  }
}

const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "not a regular file";
}

// A regular file of at most kMaxSceneFileBytes, as `info` describes it.
void check_scene_file_kind(const struct stat& info, const std::string& path) {
  if (!S_ISREG(info.st_mode)) {
    throw SceneFileError(shown_name(path) + ": is " + file_kind(info.st_mode) + ", not a regular file with a scene");
  }
  if (static_cast<std::size_t>(info.st_size) > kMaxSceneFileBytes) {
    throw SceneFileError(shown_name(path) + ": too large for a scene file (" + std::to_string(info.st_size) +
                         " bytes; the limit is " + std::to_string(kMaxSceneFileBytes) + " bytes, 1 MiB)");
  }
}

}  // namespace

Scene parse_scene(const std::string& text, const std::string& name) {
  // The parser would take a NUL byte for the end of the text and ignore
  // whatever follows; no JSON text holds one.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    throw SceneFileError(name + ":" + line_and_column(text, nul) +
                         ": a NUL byte, which a JSON text never holds");
  }
  const char* read = text.data();
  PlacedDocumentBuilder builder(text, name, read);
  const bool parsed = Json::sax_parse(ReadingPosition(text.data(), &read),
                                      ReadingPosition(text.data() + text.size(), &read), &builder);
  if (!parsed || builder.fault) {
    throw SceneFileError(builder.fault.value_or(name + ": cannot be read as JSON"));
  }
  const Json& document = builder.document;
  const SceneReader reader(name, text, builder.places);
  const Location root;
  reader.expect_object(document, root, {"spheres", "materials", "light"}, {"camera"});
  const Json& materials = document["materials"];
  reader.array_within(materials, member(root, "materials"), kMaxMaterials, "material");
  const Json& spheres = document["spheres"];
  reader.array_within(spheres, member(root, "spheres"), kMaxSpheres, "sphere");

  std::vector<Material> scene_materials;
  for (std::size_t i = 0; i < materials.size(); ++i) {
    scene_materials.push_back(material_of(reader, materials[i], element(member(root, "materials"), i)));
  }
  std::vector<Sphere> scene_spheres;
  std::vector<std::optional<SphereMotion>> motions(spheres.size());
  for (std::size_t i = 0; i < spheres.size(); ++i) {
    scene_spheres.push_back(
        sphere_of(reader, spheres[i], element(member(root, "spheres"), i), materials.size(), motions[i]));
  }
  const Json& light = document["light"];
  const Location light_at = member(root, "light");
  reader.expect_object(light, light_at, {"position"});
  PointLight point_light;
  point_light.position = reader.point(light["position"], member(light_at, "position"));
  std::optional<SceneCamera> camera;
  if (document.contains("camera")) camera = camera_of(reader, document["camera"], scene_spheres, point_light);
  return Scene(PosedScene(std::move(scene_spheres), std::move(scene_materials), {point_light}), std::move(motions),
               camera);
}

Scene read_scene_file(const std::string& path) {
  if (path == "-") {
    if (outputs::standard_input_was_closed()) {
      throw SceneFileError("standard input: cannot read: it was closed when the program started");
    }
    return parse_scene(read_all(STDIN_FILENO, "standard input"), "standard input");
  }
  // The file's kind is seen through a path handle, which opens nothing:
  // opening a device or a FIFO can have effects of its own.
  const outputs::UniqueFd handle(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!handle) throw SceneFileError(shown_name(path) + ": cannot open: " + std::strerror(errno));
  struct stat seen {};
  if (::fstat(handle.get(), &seen) != 0) throw SceneFileError(shown_name(path) + ": cannot examine: " + std::strerror(errno));
  check_scene_file_kind(seen, path);

  // Opened through the handle, so that the file opened is the file seen;
  // where /proc is not there, by its path, and then it must still be that
  // file.
  const std::string through_handle = "/proc/self/fd/" + std::to_string(handle.get());
  outputs::UniqueFd fd(::open(through_handle.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd && errno == ENOENT) fd = outputs::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) throw SceneFileError(shown_name(path) + ": cannot open: " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw SceneFileError(shown_name(path) + ": cannot examine: " + std::strerror(errno));
  check_scene_file_kind(info, path);
  if (info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) {
    throw SceneFileError(shown_name(path) + ": was replaced by another file while it was being opened");
  }
  return parse_scene(read_all(fd.get(), shown_name(path)), shown_name(path));
}

std::string scene_json(const Scene& scene) {
  const PosedScene& records = scene.records();
  OrderedJson spheres = OrderedJson::array();
  for (std::size_t i = 0; i < records.spheres().size(); ++i) {
    const Sphere& s = records.spheres()[i];
    OrderedJson sphere = {{"center", point_json(s.center)},
                   {"radius", written_number(s.radius)},
                   {"material", static_cast<int>(s.material)}};
    if (const std::optional<SphereMotion>& motion = scene.motions()[i]) {
      const SphereMotion& m = *motion;
      sphere["motion"] = {{"base", point_json(m.base)}, {"sin", point_json(m.sine)}, {"cos", point_json(m.cosine)}};
    }
    spheres.push_back(sphere);
  }
  OrderedJson materials = OrderedJson::array();
  for (const Material& m : records.materials()) {
    materials.push_back({{"color", OrderedJson::array({written_number(m.color.x), written_number(m.color.y),
                                                written_number(m.color.z), written_number(m.color.w)})},
                         {"ambient", written_number(m.ambient)},
                         {"diffuse", written_number(m.diffuse)},
                         {"specular", written_number(m.specular)},
                         {"shininess", written_number(m.shininess)},
                         {"reflection", written_number(m.reflection)},
                         {"transparency", written_number(m.transparency)},
                         {"refraction_index", written_number(m.refraction_index)}});
  }
  const Vec4 light = records.lights().empty() ? Vec4() : records.lights()[0].position;
  const OrderedJson light_json = {{"position", point_json(light)}};
  // One sphere or material a line, each as the library writes it compactly.
  const auto lines = [](const OrderedJson& items) {
    std::string text;
    for (const OrderedJson& item : items) text += (text.empty() ? "\n    " : ",\n    ") + item.dump();
    return text + "\n  ";
  };
  std::string text = "{\n  \"spheres\": [" + lines(spheres) + "],\n  \"materials\": [" + lines(materials) +
                     "],\n  \"light\": " + light_json.dump();
  if (const std::optional<SceneCamera>& seen_from = scene.camera()) {
    const OrderedJson camera = {{"position", point_json(seen_from->position)},
                         {"look_at", point_json(seen_from->look_at)},
                         {"up", point_json(seen_from->up)}};
    text += ",\n  \"camera\": " + camera.dump();
  }
  return text + "\n}\n";
}

}  // namespace render_tool
