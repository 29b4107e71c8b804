#pragma once
// The script injected into the main window's document before any page script
// runs. It defines the frozen global `window.__VANTOREL__` with
//
//   invoke(command: string, args?: object): Promise<unknown>
//     one command; resolves with its value or rejects with its failure text.
//   listen(name: string, handler: (payload: unknown) => void): () => void
//     calls `handler` with a fresh copy of each payload of event `name` until
//     the returned function is called.
//
// Events arrive through a hidden delivery function that does nothing unless
// given the key of this launch, and every call carries the same key; the key
// lives only in the injected script's closure and in the host, so page code
// can find the function but never use it, and a frame that finds the message
// channel by itself cannot make a call the host accepts.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorel::bridge {

// `channel` is a JavaScript expression, evaluated once before any page
// script, that yields a function taking the message text and returning a
// promise of the reply text. `key` is the launch's secret.
std::string page_script(std::string_view channel, std::string_view key);

// The script that hands one event to the page's listeners.
std::string event_script(std::string_view key, std::string_view name, const nlohmann::json& payload);

// A new key: 32 random bytes as hexadecimal text.
std::string new_launch_key();

}  // namespace vantorel::bridge
