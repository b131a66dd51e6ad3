/*
 * Turns FFprobe's JSON text into an FfprobeOutput, or into an error that says what was wrong and
 * where. The text is checked for depth and then read twice: once into a document, and once as a
 * stream of events that looks for repeated keys. Only then are the streams and the format copied
 * out of the document, field by field, and the first strict field of a wrong type ends the
 * reading. Both passes name a stream by its position, as in streams[0], so their messages agree.
 */
#include "media/ffprobe_output.h"

#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "common/json_depth.h"

namespace qv::media {

namespace {

using nlohmann::json;

// The records whose listed keys must be unique.
enum class Role { output, format, streams, stream, other };

// These are the keys that read_stream and read_format read strictly, plus the two top-level ones.
// A stream's start_time, duration and tags are read leniently and may repeat, so they are left
// out. A new strict field needs its key here too, or a repeated one passes with its last value.
// The sets are static because the caller gets a reference.
const std::set<std::string>& listed_keys(Role role) {
    static const std::set<std::string> output{"streams", "format"};
    static const std::set<std::string> format{"filename", "duration", "size", "format_name", "start_time"};
    static const std::set<std::string> stream{"codec_type", "codec_name", "width", "height", "time_base"};
    static const std::set<std::string> none;
    switch (role) {
        case Role::output: return output;
        case Role::format: return format;
        case Role::stream: return stream;
        default: return none;
    }
}

// Only records with listed keys can be named in an error, so the default stands for the top-level
// object.
std::string record_name(Role role, size_t stream_index) {
    switch (role) {
        case Role::format: return "format";
        case Role::stream: return "streams[" + std::to_string(stream_index) + "]";
        default: return "the output";
    }
}

// A second pass over text that already parsed, which the DOM reader cannot
// do: it keeps the last of two equal keys without a word.
class DuplicateKeyFinder : public nlohmann::json_sax<json> {
public:
    // Set just before a callback returns false, which stops the parser; the caller reads it when
    // sax_parse fails.
    std::string error;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    // A key event comes only inside an open object, so the stack is not empty here. Only listed
    // keys are remembered: a second "width" in one stream stops the pass, while a second "tags"
    // goes through. Each frame has its own set, so two streams may both have a "width".
    bool key(string_t& name) override {
        Frame& frame = stack_.back();
        if (listed_keys(frame.role).count(name) && !frame.seen.insert(name).second) {
            error = "duplicate field `" + name + "` in " + record_name(frame.role, frame.index);
            return false;
        }
        // Kept for open(), which needs to know the key under which a nested object or array
        // begins.
        frame.key = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }

private:
    // One open object or array. The stack holds the path from the top level down to the current
    // place.
    struct Frame {
        Role role = Role::other;
        bool is_object = false;
        size_t index = 0;  // of the stream, for messages
        size_t children = 0;
        std::string key;
        std::set<std::string> seen;
    };
    std::vector<Frame> stack_;

    // Counts plain values as well, so that a stream's index is its true position in the array even
    // when something other than an object comes before it.
    bool value() {
        if (!stack_.empty()) ++stack_.back().children;
        return true;
    }
    // Derives the role of the new container from its parent. For {"streams":[{},{}]} the outer
    // object is output, the array is streams, and the objects are stream 0 and stream 1. An object
    // with a "format" key deeper down stays other, since only the top level's keys are looked at.
    bool open(bool is_object) {
        Role role = Role::other;
        size_t index = 0;
        if (stack_.empty()) {
            role = is_object ? Role::output : Role::other;
        } else {
            const Frame& parent = stack_.back();
            if (parent.role == Role::output && parent.is_object) {
                if (parent.key == "format" && is_object) role = Role::format;
                if (parent.key == "streams" && !is_object) role = Role::streams;
            } else if (parent.role == Role::streams && is_object) {
                role = Role::stream;
                // Read before the count goes up below, so the first element gets 0.
                index = parent.children;
            }
            ++stack_.back().children;
        }
        Frame frame;
        frame.role = role;
        frame.is_object = is_object;
        frame.index = index;
        // The push may move the stack's storage, so the parent reference must not be used after
        // it.
        stack_.push_back(std::move(frame));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
};

std::string type_name(const json& value) { return value.type_name(); }

// For a width given as text this reads: invalid type: string, expected u32 at streams[0].width.
Error type_error(const std::string& where, const std::string& expected, const json& value) {
    return make_error("invalid type: " + type_name(value) + ", expected " + expected + " at " + where);
}

// Three outcomes: an error for a wrong type, an empty optional for a missing or null key, and
// otherwise the text. Callers must check the Result before they look at the optional.
Result<std::optional<std::string>> optional_text(const json& record, const char* key, const std::string& where) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return type_error(where + "." + key, "a string", *it);
    return std::optional<std::string>(it->get<std::string>());
}

// Accepts 0 to 4294967295. 4294967296 and -1 are integers that do not fit and give "invalid
// value"; 160.0 is a floating-point number and gives "invalid type".
Result<std::optional<std::uint32_t>> optional_u32(const json& record, const char* key, const std::string& where) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::optional<std::uint32_t>();
    const std::string at = where + "." + key;
    if (!it->is_number_integer()) return type_error(at, "u32", *it);
    // The parser stores integers without a minus sign as unsigned, so a signed one here was
    // written with a minus, and only -0 can fit.
    bool fits = it->is_number_unsigned() ? it->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                         : it->get<std::int64_t>() == 0;
    if (!fits) return make_error("invalid value: integer " + it->dump() + ", expected u32 at " + at);
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(it->get<std::uint64_t>()));
}

// The first side data entry with a numeric rotation wins, even if it is 0; the tag is asked only
// when there is none. Nothing here is an error: an unusable value counts as no rotation.
double rotation_of(const json& stream) {
    if (auto list = stream.find("side_data_list"); list != stream.end() && list->is_array()) {
        for (const json& side_data : *list) {
            if (!side_data.is_object()) continue;
            auto rotation = side_data.find("rotation");
            if (rotation != side_data.end() && rotation->is_number()) return rotation->get<double>();
        }
    }
    if (auto tags = stream.find("tags"); tags != stream.end() && tags->is_object()) {
        auto rotate = tags->find("rotate");
        if (rotate != tags->end() && rotate->is_string()) {
            try {
                // stod throws on text without a leading number or out of range; the empty catch
                // then lets the function end with 0.
                return std::stod(rotate->get<std::string>());
            } catch (const std::exception&) {
            }
        }
    }
    return 0;
}

// Unlike optional_text, a value of the wrong type counts as absent and does not fail the whole
// output.
std::optional<std::string> lenient_text(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The strict fields come first, in a fixed order, so with several wrong ones the first in that
// order is reported. The values in the return must stay in the order of the struct's fields, as
// neighbours share a type and a swap would compile.
Result<FfprobeStream> read_stream(const json& value, const std::string& where) {
    if (!value.is_object()) return type_error(where, "a stream object", value);
    FfprobeStream stream;
    auto codec_type = optional_text(value, "codec_type", where);
    if (!codec_type) return codec_type.error();
    auto codec_name = optional_text(value, "codec_name", where);
    if (!codec_name) return codec_name.error();
    auto width = optional_u32(value, "width", where);
    if (!width) return width.error();
    auto height = optional_u32(value, "height", where);
    if (!height) return height.error();
    auto time_base = optional_text(value, "time_base", where);
    if (!time_base) return time_base.error();
    std::optional<std::string> duration_tag;
    if (auto tags = value.find("tags"); tags != value.end() && tags->is_object()) {
        duration_tag = lenient_text(*tags, "DURATION");
    }
    return FfprobeStream{*codec_type,           *codec_name,
                         *width,                *height,
                         rotation_of(value),    *time_base,
                         lenient_text(value, "start_time"), lenient_text(value, "duration"),
                         std::move(duration_tag)};
}

// All five fields are strict. The numbers stay as text here, so a duration that is not a number
// passes this reader.
Result<FfprobeFormat> read_format(const json& value) {
    if (!value.is_object()) return type_error("format", "a format object", value);
    auto filename = optional_text(value, "filename", "format");
    if (!filename) return filename.error();
    auto duration = optional_text(value, "duration", "format");
    if (!duration) return duration.error();
    auto size = optional_text(value, "size", "format");
    if (!size) return size.error();
    auto format_name = optional_text(value, "format_name", "format");
    if (!format_name) return format_name.error();
    auto start_time = optional_text(value, "start_time", "format");
    if (!start_time) return start_time.error();
    return FfprobeFormat{*filename, *duration, *size, *format_name, *start_time};
}

}  // namespace

Result<FfprobeOutput> parse_ffprobe_output(std::string_view json_text) {
    // Comes before both passes, so text that is nested too deeply is never parsed.
    if (auto too_deep = json_depth_error(json_text)) return make_error(*too_deep);
    json document;
    try {
        document = json::parse(json_text);
    } catch (const json::exception& e) {
        return make_error(e.what());
    }
    DuplicateKeyFinder finder;
    // The text has already parsed, so a failure here means a repeated key. It is reported ahead of
    // any wrong type, because the fields are read only afterwards.
    if (!json::sax_parse(json_text, &finder)) return make_error(finder.error);

    if (!document.is_object()) return type_error("the top level", "an object", document);
    FfprobeOutput output;
    // A missing or null list leaves streams unset, while an empty array gives an empty list, so
    // callers can tell the two apart.
    if (auto it = document.find("streams"); it != document.end() && !it->is_null()) {
        if (!it->is_array()) return type_error("streams", "a list of streams", *it);
        std::vector<FfprobeStream> streams;
        for (size_t i = 0; i < it->size(); ++i) {
            // One unreadable stream fails the whole output; the streams read before it are
            // dropped.
            auto stream = read_stream((*it)[i], "streams[" + std::to_string(i) + "]");
            if (!stream) return stream.error();
            streams.push_back(std::move(*stream));
        }
        output.streams = std::move(streams);
    }
    if (auto it = document.find("format"); it != document.end() && !it->is_null()) {
        auto format = read_format(*it);
        if (!format) return format.error();
        output.format = std::move(*format);
    }
    return output;
}

}  // namespace qv::media
