/*
 * Builds the JavaScript source that links the page and the host. page_script joins the channel,
 * the launch key and the fixed script text into one closure; event_script writes a call to the
 * delivery function which that closure defines. Both must be given the same key, since deliver
 * ignores a call whose key differs from its own.
 */
#include "bridge/page_script.hpp"

#include <random>

#include "core/json_text.hpp"

namespace vantorel::bridge {
namespace {

// Used for both the definition and the calls, so the two cannot drift apart. It is pasted between
// quotes and after "window.", so it must be a plain identifier.
constexpr char kDeliveryFunction[] = "__VANTOREL_EVENTS__";

// Everything the script relies on is taken before any page script runs, so
// a page that replaces JSON or setTimeout later changes nothing here.
constexpr std::string_view kBody = R"JS(
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const later = setTimeout;
  const listeners = new Map();
  const invoke = (command, args) => {
    let message;
    try {
      message = stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    // The key goes with every call and is never handed to page code: a frame
    // that reaches the message channel by itself has no key to send.
    return post(secret + ":" + message).then((raw) => {
      const reply = parse(raw);
      if (Object.prototype.hasOwnProperty.call(reply, "ok")) return reply.ok;
      throw reply.err;
    }, (error) => { throw String(error && error.message ? error.message : error); });
  };
  const listen = (name, handler) => {
    if (typeof name !== "string") throw new TypeError("listen: the event name must be a string");
    if (typeof handler !== "function") throw new TypeError("listen: the handler must be a function");
    let handlers = listeners.get(name);
    if (!handlers) {
      handlers = new Set();
      listeners.set(name, handlers);
    }
    const entry = (payload) => handler(payload);
    handlers.add(entry);
    return () => { handlers.delete(entry); };
  };
  const deliver = (key, name, payload) => {
    if (key !== secret) return;
    const handlers = listeners.get(name);
    if (!handlers) return;
    for (const entry of Array.from(handlers)) {
      try {
        entry(parse(payload));
      } catch (error) {
        later(() => { throw error; });
      }
    }
  };
  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, ")JS";

// Closes the string literal that kBody leaves open around the delivery function's name. The
// properties cannot be redefined, so running the script twice in one document throws.
constexpr std::string_view kTail = R"JS(", { value: deliver, ...fixed });
  Object.defineProperty(window, "__VANTOREL__", { value: Object.freeze({ invoke, listen }), ...fixed });
})();)JS";

}  // namespace

std::string page_script(std::string_view channel, std::string_view key) {
    // kBody uses the names post and secret, so they must match the declarations written here. The
    // channel is pasted as code, while the key is quoted as a string.
    std::string script = "(() => {\n  const post = ";
    script += channel;
    script += ";\n  const secret = ";
    script += json::quote(key);
    script += ";";
    script += kBody;
    script += kDeliveryFunction;
    script += kTail;
    return script;
}

std::string event_script(std::string_view key, std::string_view name, const nlohmann::json& payload) {
    // The payload is encoded twice: {"id":"a"} becomes JSON text, then a string literal that
    // deliver parses once per handler. Invalid UTF-8, possible in a dropped file's path, is
    // replaced; the default handler would throw.
    const std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "window." + std::string(kDeliveryFunction) + "(" + json::quote(key) + ", " + json::quote(name) + ", " +
           json::quote(text) + ");";
}

std::string new_launch_key() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string key;
    for (int i = 0; i < 32; ++i) {
        // One draw per byte, keeping the low eight bits; 0xA7 becomes "a7", so the key is 64
        // characters long. Hex digits include no colon, so the first colon in a message ends the
        // key.
        const auto byte = static_cast<unsigned>(random()) & 0xFF;
        key += kHex[byte >> 4];
        key += kHex[byte & 0xF];
    }
    return key;
}

}  // namespace vantorel::bridge
