// One JSON value queried and edited through path texts such as
// "cards[0]['card_group'][3].desc" or "['client_ip']".
//
// Texts going in (JSON, paths, values) are GBK program text; texts coming out
// are GBK, a character GBK cannot hold coming out as "?". Strings are kept as
// Unicode inside. Parsing is strict JSON (RFC 8259) with a nesting limit. No
// operation throws and none recurses with the nesting depth, so any depth is
// safe on any thread. A parsed document takes a few bytes per value (twelve
// per value, twice that per member, and its texts once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

namespace json_detail {
struct Tree;
struct TreeDeleter {
    void operator()(Tree* tree) const;
};
}  // namespace json_detail

// Containers nested deeper than this make a parse fail.
inline constexpr size_t kJsonMaxDepth = 10000;

// What a failed parse leaves for a caller that asks.
struct JsonParseError {
    // True when the text was one well-formed JSON value (also "null", for which
    // parse() still returns false).
    bool syntax_valid = false;
    int number = 0;           // 0 when the text was well-formed
    std::string source;       // "JsonDocument"
    std::string description;  // what went wrong
    std::string help_file;    // always empty
    int help_context = 0;     // always 0
    std::string text;         // the text from the offending place to the end of its line
    int line = 0;             // 1-based
    int column = 0;           // 1-based, counted in characters
};

// What type_of() reports. The numbers are the type codes callers have always
// compared and stored; they never change.
enum class JsonKind : int {
    Missing = 0,  // also null
    Boolean = 1,
    Number = 2,
    Object = 4,
    Array = 5,
    String = 6,
    Other = 255,
};

// One value inside a document, queried with paths relative to it: a loader
// takes each entry of a list once and reads its fields from there, instead of
// resolving the whole path from the root for every field:
//
//     const JsonView list = doc.view("cards[0]['card_group']");
//     for (int i = 0; i < list.count(); ++i) {
//         const JsonView entry = list.item(i);
//         use(entry.get_text("desc"), entry.get_text("icon"));
//     }
//
// A view is two words; it reads the document it came from and is valid while
// that document lives unchanged. A view of nothing (a path that does not
// resolve, a null value) gives the missing result of every query.
class JsonView {
  public:
    JsonView() = default;

    bool exists(std::string_view path = {}) const;
    JsonKind type_of(std::string_view path = {}) const;
    std::string get_text(std::string_view path = {}, bool as_json = false) const;
    int count(std::string_view path = {}) const;
    double get_number(std::string_view path = {}) const;
    JsonView at(std::string_view path) const;
    // The item at `index` (0-based) of this array.
    JsonView item(int index) const;

  private:
    friend class JsonDocument;
    JsonView(const json_detail::Tree* tree, uint32_t node) : tree_(tree), node_(node) {}

    const json_detail::Tree* tree_ = nullptr;
    uint32_t node_ = 0;
};

class JsonDocument {
  public:
    // The root is an empty object.
    JsonDocument();
    ~JsonDocument();
    JsonDocument(const JsonDocument& other);
    JsonDocument& operator=(const JsonDocument& other);
    JsonDocument(JsonDocument&& other) noexcept;
    JsonDocument& operator=(JsonDocument&& other) noexcept;

    static JsonDocument create();

    // Replaces the content with the parsed text. True when the parsed root is
    // not null; on a syntax error the root is null and every query gives its
    // missing result. `statement` makes no difference for JSON texts.
    bool parse(std::string_view text, bool statement = false, JsonParseError* error = nullptr);
    bool clear();
    std::string to_text() const;

    // Text form stores a string with every backslash turned into U+2400 (which
    // rendering turns back into a plain backslash); JSON form stores the parsed
    // value ("" meaning "{}"), merging it into an object already at the path.
    // The last step is created when missing; the steps before must resolve.
    bool set_value(std::string_view path, std::string_view value, bool value_is_json = false);
    bool set_expression(std::string_view path, std::string_view json);

    // The value at `path`, to query relative to it; see JsonView.
    JsonView view(std::string_view path = {}) const;

    bool exists(std::string_view path) const;
    JsonKind type_of(std::string_view path) const;
    std::string get_text(std::string_view path, bool as_json = false) const;
    int member_names(std::string_view path, std::vector<std::string>& names) const;
    int count(std::string_view path) const;
    JsonDocument document_at(std::string_view path) const;
    bool append(std::string_view path, std::string_view value, bool value_is_json = false,
                bool at_front = false);
    JsonDocument item_document_at(int index, std::string_view path) const;
    std::string array_item_text(int index, std::string_view path, bool as_json = false) const;
    bool set_array_item(int index, std::string_view path, std::string_view value,
                        bool value_is_json = false);
    bool remove_array_item(int index, std::string_view path);
    bool delete_member(std::string_view path);
    bool set_number(std::string_view path, double number);
    double get_number(std::string_view path) const;
    std::string get_json_text(std::string_view path) const;
    int all_values(std::string_view path, std::vector<std::string>& values,
                   bool recursive = false) const;

  private:
    explicit JsonDocument(std::unique_ptr<json_detail::Tree, json_detail::TreeDeleter> tree);

    std::unique_ptr<json_detail::Tree, json_detail::TreeDeleter> tree_;
};

// A number as ECMAScript's Number::toString writes it: shortest round-trip
// digits, "1e+21" / "1e-7" outside [1e-7, 1e21), "-0" as "0", "NaN",
// "Infinity", "-Infinity". ASCII, so also GBK.
std::string ecmascript_number_text(double value);

}  // namespace velmora
