/*
 * Turns members of a page's JSON payload into typed C++ values, or into an error that names the
 * argument and the command. Each getter first goes through member() or list(), which settle
 * presence, payload form and element count, and then checks the type and range itself. Texts also
 * pass name_refusal(), which looks up the key to decide whether path or id rules apply. The
 * getters keep no state between calls, so the order in which a command calls them decides which
 * failure is reported first.
 */
#include "app/command_args.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace qv::app {

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::string: return "string " + value.dump();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        // Covers the JSON library's remaining kinds, such as binary, which have no wording of
        // their own.
        default: return "value";
    }
}

namespace {

// For a value of the wrong JSON kind. A value of the right kind that lies outside the range or
// breaks a name rule goes through invalid_value() instead.
std::string invalid_type(const nlohmann::json& value, const char* expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + expected;
}

std::string invalid_value(const nlohmann::json& value, const char* expected) {
    return "invalid value: " + describe_json_value(value) + ", expected " + expected;
}

// Integers in a range, refusing fractions; an error text or empty.
template <class T>
std::string to_integer(const nlohmann::json& value, const char* expected, T& out) {
    // The library's is_number_integer() is true for unsigned values as well, so they are handled
    // first. Read as int64, a value above 2^63-1 would turn negative.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        // For a u8, 256 is above 255 and is refused here, before the narrowing cast could make it
        // 0.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(value, expected);
        out = static_cast<T>(v);
        return {};
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // For an unsigned T the minimum is 0, so -1 fails the first test. The v > 0 guard keeps
        // negative values out of the unsigned comparison: for an i64, -5 would otherwise become a
        // number near 2^64 and be refused.
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
            return invalid_value(value, expected);
        }
        out = static_cast<T>(v);
        return {};
    }
    // Floating point values end here as well, even whole ones such as 5.0, because the JSON kind
    // decides and not the value.
    return invalid_type(value, expected);
}

// The texts that reach the file system as a name: the paths, and the ids
// that become a file's or a folder's name (an image's, a session's, a
// project's) or name a held picture. Keys of a list name its elements;
// "source_path" and "token" are fields of list elements.
enum class Name { path, id };

struct NamedKey {
    std::string_view key;
    Name name;
};

// Keys are matched exactly and by case, which is why "sourcePath" and "source_path" both appear. A
// new argument that carries a path or an id gets the name checks by being listed here.
constexpr NamedKey kNamedKeys[] = {
    {"path", Name::path},      {"videoPath", Name::path}, {"sourcePath", Name::path}, {"destPath", Name::path},
    {"filePath", Name::path},  {"source_path", Name::path}, {"sessionId", Name::id}, {"imageId", Name::id},
    {"projectId", Name::id},   {"imageIds", Name::id},    {"tokens", Name::id},       {"token", Name::id},
};

// Null means that the key carries free text, to which no name rule applies.
const NamedKey* named_key(std::string_view key) {
    for (const NamedKey& named : kNamedKeys) {
        if (named.key == key) return &named;
    }
    return nullptr;
}

// U+0000 to U+001F, U+007F, and U+0080 to U+009F (C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        // The lead byte must be checked too, since 80 to 9F also occur inside other characters: あ
        // is E3 81 82 and passes, as does C2 A9, while C2 85 is refused.
        if (byte == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return true;
        }
    }
    return false;
}

// Why the text under `key` is no name, or empty when it is one (or the key
// names none). `single`: the whole argument is this one id, which may not
// be empty; an id in a list or an optional field may.
std::string name_refusal(std::string_view key, const std::string& text, bool single) {
    const NamedKey* named = named_key(key);
    // Free text such as "projectJson" or "dataUrl" leaves here, so line breaks and other control
    // characters in it are accepted.
    if (!named) return {};
    if (has_control_character(text)) {
        return invalid_value(text, named->name == Name::path ? "a path without control characters"
                                                              : "an id without control characters");
    }
    // Paths may be empty as far as this check goes; the rule is for ids. For "sessionId" the empty
    // text is refused when it is the whole argument and accepted inside a list element.
    if (single && named->name == Name::id && text.empty()) return invalid_value(text, "a non-empty id");
    return {};
}

// The unit is passed in because lists count elements and buffers count bytes, as in "invalid
// length 3, expected at most 2 bytes".
std::string too_long(std::size_t length, std::size_t most, const char* what) {
    return "invalid length " + std::to_string(length) + ", expected at most " + std::to_string(most) + " " + what;
}

}  // namespace

// The key is always the argument's own. Faults inside a list element are reported under the list's
// key, with any field name placed in the detail.
Error CommandArgs::invalid(const char* key, const std::string& detail) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail);
}

// A key whose value is null counts as present, so an optional argument sent as null is then
// refused by its typed getter instead of being treated as absent.
bool CommandArgs::has(const char* key) const {
    return !payload_.raw && payload_.args.is_object() && payload_.args.contains(key);
}

// The returned pointer refers into the payload's JSON and nothing is copied, so it is valid while
// the payload stays alive and unchanged.
Result<const nlohmann::json*> CommandArgs::member(const char* key) const {
    if (payload_.raw) {
        return invalid(key, "command " + command_ + " expected a value for key " + key +
                                " but the IPC call used a bytes payload");
    }
    const nlohmann::json& args = payload_.args;
    // A payload that is no JSON object takes the same way out as an object without the key.
    auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end()) {
        return invalid(key, "command " + command_ + " missing required key " + key);
    }
    return &*it;
}

Result<std::string> CommandArgs::string(const char* key) const {
    auto m = member(key);
    if (!m) return m.error();
    if (!(*m)->is_string()) return invalid(key, invalid_type(**m, "a string"));
    std::string text = (*m)->get<std::string>();
    // Passing true marks the text as the whole argument, which turns on the refusal of an empty
    // id.
    if (auto refusal = name_refusal(key, text, true); !refusal.empty()) return invalid(key, refusal);
    return text;
}

// The size is compared before the caller loops, so an overlong list costs no conversion of its
// elements.
Result<const nlohmann::json*> CommandArgs::list(const char* key, std::size_t most) const {
    auto m = member(key);
    if (!m) return m.error();
    if (!(*m)->is_array()) return invalid(key, invalid_type(**m, "a sequence"));
    if ((*m)->size() > most) return invalid(key, too_long((*m)->size(), most, "elements"));
    return *m;
}

Result<double> CommandArgs::number(const char* key) const {
    auto m = member(key);
    if (!m) return m.error();
    // Whole numbers are accepted as well: 1 is read as 1.0.
    if (!(*m)->is_number()) return invalid(key, invalid_type(**m, "f64"));
    return (*m)->get<double>();
}

Result<std::uint32_t> CommandArgs::u32(const char* key) const {
    auto m = member(key);
    if (!m) return m.error();
    std::uint32_t out = 0;
    if (auto failure = to_integer(**m, "u32", out); !failure.empty()) return invalid(key, failure);
    return out;
}

Result<std::int64_t> CommandArgs::i64(const char* key) const {
    auto m = member(key);
    if (!m) return m.error();
    std::int64_t out = 0;
    if (auto failure = to_integer(**m, "i64", out); !failure.empty()) return invalid(key, failure);
    return out;
}

// One element of the wrong kind refuses the whole list; the part already converted is dropped.
Result<std::vector<double>> CommandArgs::numbers(const char* key, std::size_t most) const {
    auto m = list(key, most);
    if (!m) return m.error();
    std::vector<double> out;
    for (const auto& element : **m) {
        if (!element.is_number()) return invalid(key, invalid_type(element, "f64"));
        out.push_back(element.get<double>());
    }
    return out;
}

Result<std::vector<std::string>> CommandArgs::strings(const char* key, std::size_t most) const {
    auto m = list(key, most);
    if (!m) return m.error();
    std::vector<std::string> out;
    for (const auto& element : **m) {
        if (!element.is_string()) return invalid(key, invalid_type(element, "a string"));
        std::string text = element.get<std::string>();
        // Each element is judged under the list's own key, so "tokens" and "imageIds" apply the id
        // rule to every entry. False lets an empty entry through.
        if (auto refusal = name_refusal(key, text, false); !refusal.empty()) return invalid(key, refusal);
        out.push_back(std::move(text));
    }
    return out;
}

// Yields an owned copy whichever form the page used, so the caller may move from it without
// touching the payload.
Result<Bytes> CommandArgs::bytes(const char* key, std::size_t most) const {
    auto m = member(key);
    if (!m) return m.error();
    // A byte buffer from the page travels beside the JSON as a blob.
    if (const Bytes* blob = payload_.blob_of(**m)) {
        // The bound is tested before the return below copies the blob.
        if (blob->size() > most) return invalid(key, too_long(blob->size(), most, "bytes"));
        return *blob;
    }
    if (!(*m)->is_array()) return invalid(key, invalid_type(**m, "a sequence"));
    if ((*m)->size() > most) return invalid(key, too_long((*m)->size(), most, "bytes"));
    Bytes out;
    // The size has already been held to the bound, so this reservation cannot exceed it.
    out.reserve((*m)->size());
    for (const auto& element : **m) {
        std::uint8_t byte = 0;
        // Elements outside 0 to 255, fractions and non-numbers refuse the whole buffer.
        if (auto failure = to_integer(element, "u8", byte); !failure.empty()) return invalid(key, failure);
        out.push_back(byte);
    }
    return out;
}

Result<std::vector<projects::StandInPicture>> CommandArgs::stand_in_pictures(const char* key,
                                                                             std::size_t most) const {
    auto m = list(key, most);
    if (!m) return m.error();
    std::vector<projects::StandInPicture> out;
    for (const auto& element : **m) {
        // An element that is no object also leaves the pointer null and is refused below, so the
        // field lookups that follow work on objects.
        const Bytes* stand_in = element.is_object() && element.contains("standIn") ? payload_.blob_of(element["standIn"]) : nullptr;
        if (!stand_in || stand_in->empty()) return invalid(key, "a picture needs its `standIn` bytes");
        // A missing field and one that is not a string both read as empty text; the check for a
        // complete source then decides whether that matters.
        auto text = [&](const char* field) {
            auto it = element.find(field);
            return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        projects::StandInPicture picture{*stand_in, {text("sessionId"), text("imageId"), text("token")}};
        // The inner field name picks the rule, not the list's key, which has no entry in the name
        // table. All three are checked even when a token alone would identify the picture.
        for (const auto& [field, value] : {std::pair{"sessionId", &picture.source.session_id},
                                           std::pair{"imageId", &picture.source.image_id},
                                           std::pair{"token", &picture.source.token}}) {
            if (auto refusal = name_refusal(field, *value, false); !refusal.empty()) {
                return invalid(key, std::string("`") + field + "`: " + refusal);
            }
        }
        // A token is enough by itself. Without one, a session id with no image id is refused, and
        // so is the reverse.
        if (picture.source.token.empty() && (picture.source.session_id.empty() || picture.source.image_id.empty())) {
            return invalid(key, "a picture needs `sessionId` and `imageId`, or `token`");
        }
        out.push_back(std::move(picture));
    }
    return out;
}

Result<std::vector<projects::ImageEntry>> CommandArgs::image_entries(const char* key, std::size_t most) const {
    auto m = list(key, most);
    if (!m) return m.error();
    std::vector<projects::ImageEntry> out;
    for (const auto& element : **m) {
        // Both accepted forms, object and three-element array, set these pointers into the
        // element, so the type checks below are written once.
        const nlohmann::json *id = nullptr, *path = nullptr, *candidate = nullptr;
        if (element.is_object()) {
            // Presence is checked before the lookups by key, because the element is const and
            // indexing a const object needs an existing key. Extra fields are ignored.
            for (const char* field : {"image_id", "source_path", "is_candidate"}) {
                if (!element.contains(field)) return invalid(key, std::string("missing field `") + field + "`");
            }
            id = &element["image_id"];
            path = &element["source_path"];
            candidate = &element["is_candidate"];
        } else if (element.is_array()) {
            if (element.size() != 3) {
                return invalid(key, "invalid length " + std::to_string(element.size()) +
                                        ", expected struct ImageEntry with 3 elements");
            }
            // In the array form position replaces the field names: image id, source path,
            // candidate flag.
            id = &element[0];
            path = &element[1];
            candidate = &element[2];
        } else {
            return invalid(key, invalid_type(element, "struct ImageEntry"));
        }
        if (!id->is_string()) return invalid(key, invalid_type(*id, "a string"));
        if (!path->is_string()) return invalid(key, invalid_type(*path, "a string"));
        if (!candidate->is_boolean()) return invalid(key, invalid_type(*candidate, "a boolean"));
        std::string source_path = path->get<std::string>();
        // The image id is left to the save, which packs no image whose id
        // breaks the id rule (control characters included): one step whose
        // id an answer garbled must not keep the whole manual from saving.
        if (auto refusal = name_refusal("source_path", source_path, false); !refusal.empty()) {
            return invalid(key, "`source_path`: " + refusal);
        }
        out.push_back({id->get<std::string>(), std::move(source_path), candidate->get<bool>()});
    }
    return out;
}

}  // namespace qv::app
