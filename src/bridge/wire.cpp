/*
 * Splits a keyed message, parses its JSON half into a command with arguments, and wraps a reply as
 * one JSON object. CompactDomBuilder receives the parser's events and keeps a stack of open
 * containers. Byte-sized integers gather in the top frame's buffer until end_array stores them as
 * one binary value, or until another kind of element makes expand turn them into ordinary nodes.
 */
#include "bridge/wire.hpp"

#include <cstdint>
#include <vector>

namespace vantorel::bridge {
namespace {

using Json = nlohmann::json;

// Builds the document like nlohmann's own DOM parser, except that an array
// stays a plain byte buffer for as long as every element is a byte.
class CompactDomBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit CompactDomBuilder(Json& root) : root_(root) {}

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override {
        if (value >= 0 && value <= 255 && add_byte(static_cast<std::uint8_t>(value))) return true;
        return add(Json(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (value <= 255 && add_byte(static_cast<std::uint8_t>(value))) return true;
        return add(Json(value));
    }
    // A float event ends compaction even when its value would fit a byte, as in [1, 2.0].
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override {
        Json* object = add_container(Json::object());
        frames_.push_back(Frame{object, false, {}});
        return true;
    }
    bool key(string_t& name) override {
        // Creates the member as null or finds an earlier one, so the last value of a repeated name
        // wins.
        pending_key_ = &(*frames_.back().value)[name];
        return true;
    }
    bool end_object() override {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Json* array = add_container(Json::array());
        frames_.push_back(Frame{array, true, {}});
        return true;
    }
    bool end_array() override {
        Frame& frame = frames_.back();
        // [1,2] becomes a binary value of two bytes, while [] stays an empty array.
        if (frame.compact && !frame.bytes.empty()) *frame.value = Json::binary(std::move(frame.bytes));
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        // Points into the tree under root_. Elements are appended only to the innermost open
        // array, so the storage holding this value does not move while its frame is open.
        Json* value;
        bool compact;  // an array whose elements so far are all bytes
        std::vector<std::uint8_t> bytes;
    };

    bool add_byte(std::uint8_t value) {
        if (frames_.empty() || !frames_.back().compact) return false;
        frames_.back().bytes.push_back(value);
        return true;
    }

    // The first element that is not a byte turns the buffer into a plain array.
    void expand(Frame& frame) {
        if (!frame.compact) return;
        frame.compact = false;
        auto& elements = frame.value->get_ref<Json::array_t&>();
        elements.reserve(frame.bytes.size() + 1);
        for (std::uint8_t byte : frame.bytes) elements.emplace_back(byte);
        frame.bytes = {};
    }

    Json* add_container(Json value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& parent = frames_.back();
        if (parent.value->is_object()) {
            *pending_key_ = std::move(value);
            return pending_key_;
        }
        // The buffered bytes must become elements first, or in [1,2,"x"] the text would land ahead
        // of 1 and 2.
        expand(parent);
        auto& elements = parent.value->get_ref<Json::array_t&>();
        elements.push_back(std::move(value));
        return &elements.back();
    }

    bool add(Json value) {
        add_container(std::move(value));
        return true;
    }

    Json& root_;
    std::vector<Frame> frames_;
    Json* pending_key_ = nullptr;
};

}  // namespace

// Both halves are views into text, so they are valid only as long as its storage.
KeyedMessage split_keyed_message(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return {{}, text};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

Result<BridgeCall> parse_bridge_message(std::string_view text) {
    const Failure malformed{"malformed bridge message"};
    Json message;
    CompactDomBuilder builder(message);
    // The last argument makes the parser refuse anything but white space after the value.
    if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true)) return malformed;
    if (!message.is_object()) return malformed;
    auto command = message.find("command");
    if (command == message.end() || !command->is_string()) return malformed;
    auto args = message.find("args");
    // Missing args become an empty object; args of another type are passed on unchecked.
    return BridgeCall{command->get<std::string>(), args == message.end() ? Json::object() : std::move(*args)};
}

std::string bridge_envelope(const CommandReply& reply) {
    // A successful payload is already JSON and is spliced in as it stands; a failure is plain
    // text, so dump has to quote and escape it.
    if (reply.ok) return "{\"ok\":" + reply.payload + "}";
    return Json{{"err", reply.payload}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vantorel::bridge
